#pragma once
// TClientDataSet: the small in-memory table that holds a handheld's orders or
// items between the reading of its database and the writing of the order
// file. Declared fields, rows in append order, null for fields never
// assigned, text cut to the field's width when stored, and a row filter.
//
// Rows live in one byte arena plus a fixed-size cell per field, so a table of
// 65,535 rows costs little more than the text it holds.
#include "date_time.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ped {

enum class FieldType {
    String, SmallInt, Integer, LargeInt, Boolean, Float, Date, DateTime,
    // kinds that the load passes over (they stay null)
    Time, Currency, BCD, Word, AutoInc, Blob, Memo, WideString
};

struct FieldDef {
    std::string name;
    FieldType type;
    int size = 0; // width in characters for String; 0 otherwise
};

class TableError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TClientDataSet {
public:
    TClientDataSet(std::string name, std::vector<FieldDef> fields);

    const std::string &Name() const;

    // Lifecycle, as the load uses it.
    void Close();          // drops every row; the table is then closed
    void CreateDataSet();  // empty and open, from the declared fields
    void Open();           // opens a closed table (empty)
    bool Active() const;
    void SetLogChanges(bool on); // kept for the load's sake; no change log exists

    // Appending: Append starts a new current row (all null), the setters fill
    // it, Post makes it part of the table.
    void Append();
    void Post();

    int FieldCount() const;
    const FieldDef &Field(int index) const;
    int FieldIndex(std::string_view name) const; // -1 when absent

    void SetString(int index, std::string_view text); // cut to the width
    void SetInteger(int index, std::int32_t value);
    void SetBoolean(int index, bool value);
    void SetFloat(int index, double value);
    void SetDateTime(int index, const DateTime &value);

    // Reading, through the row filter when one is set.
    int RecordCount() const;   // rows that pass the filter
    bool IsEmpty() const;
    void First();
    void Next();
    bool Eof() const;

    bool IsNull(int index) const;
    std::string_view AsString(int index) const; // empty for null
    std::int32_t AsInteger(int index) const;
    bool AsBoolean(int index) const;
    double AsFloat(int index) const;
    DateTime AsDateTime(int index) const;

    // Row filter: only rows whose text field `index` equals `value` (whole
    // text, bytes compared as they are) take part in reading, in append
    // order. The first use builds an index on that field, so selecting the
    // rows of every key in turn costs time linear in rows + keys.
    void SetFilterEquals(int index, std::string_view value);
    void ClearFilter();
    bool Filtered() const;
};

// The two tables of the screen.
std::vector<FieldDef> pedidoTableFields();     // cdsPedido, 18 fields
std::vector<FieldDef> itemPedidoTableFields(); // cdsItemPedido, 10 fields

} // namespace ped
