#pragma once
// TADOIBQuery: the host's query. It runs its SQL text on the host's
// connection (dtmDBGeral) unless given another, binds every parameter
// (values are never pasted into the SQL) and keeps the rows of the result,
// so that a lookup list can show them and the caller can stand on any of
// them. One text serves both databases the host runs on, SQLite and
// PostgreSQL.
//
//   query.SQL = "SELECT CDPALM, NMPALM FROM PALM WHERE CDFILIAL = :P_CDFILIAL";
//   query.Close();
//   query.ParamByName("P_CDFILIAL").setAsString(FiliProc());
//   query.Open();
//   if (!query.IsEmpty()) name = query.FieldByName("NMPALM").AsString();
#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace ped::host {

class TADOIBQuery;

// The parameter names (":NAME") of an SQL text in order of first use;
// quoted texts, quoted names and PostgreSQL's "::" casts are skipped.
QStringList sqlParameterNames(const QString &sql);

class TADOIBParam {
public:
    explicit TADOIBParam(QString name) : m_name(std::move(name)) {}
    QString Name() const { return m_name; }
    void setAsString(const QString &value) { m_value = value; }
    QString AsString() const { return m_value.toString(); }
    void Clear() { m_value = QVariant(); }
    QVariant value() const { return m_value; }

private:
    QString m_name;
    QVariant m_value;
};

// A text field of the query: declared ahead with its label and sizes (the
// screen's qryPalmCDPALM, ...) or made from the result's columns.
class TADOIBStringField {
public:
    TADOIBStringField(TADOIBQuery *query, QString fieldName);

    QString FieldName;
    QString DisplayLabel; // column title in a lookup list; the name when empty
    int Size = 0;         // maximum width of the text
    int DisplayWidth = 0; // width in characters in a list; Size when 0
    bool Required = false;
    bool Visible = true;

    // The value on the query's current row; empty when the query is closed,
    // empty, or the value is NULL.
    QString AsString() const;
    bool IsNull() const;
    QString label() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    int displayWidth() const { return DisplayWidth > 0 ? DisplayWidth : Size; }

private:
    friend class TADOIBQuery;
    TADOIBQuery *m_query;
    int m_column = -1; // column of the result, set by Open
};

class TADOIBQuery : public QObject {
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject *parent = nullptr);
    ~TADOIBQuery() override;

    QString SQL;

    // Another connection than the host's (a test's own, a server's).
    void setDatabase(const QSqlDatabase &db);
    QSqlDatabase database() const;

    // A field declared ahead; its label and sizes carry into lookup lists.
    TADOIBStringField &AddField(const QString &name, int size, const QString &label = {},
                                int displayWidth = 0, bool required = false);

    // The parameter of that name (any case) in the active text. Throws
    // DatabaseError when the text has no such parameter.
    TADOIBParam &ParamByName(const QString &name);

    // Runs the active text with the parameters bound and keeps its rows;
    // the query stands on the first row. Throws DatabaseError with the
    // driver's text when the database refuses it, ConfigError when the
    // host's database cannot be opened.
    void Open();
    void Close();
    bool Active() const { return m_active; }
    bool IsEmpty() const { return m_rows.empty(); }
    int RecordCount() const { return static_cast<int>(m_rows.size()); }

    // The current row, 0-based; -1 when there is none.
    int RecNo() const { return m_row; }
    // Stands on `row`; false (and nothing changes) when out of range.
    bool MoveTo(int row);
    void First() { MoveTo(0); }
    void Next();
    bool Eof() const { return m_rows.empty() || m_eof; }

    // The field of that name (any case). Throws DatabaseError when the
    // query has no such field (a declared one, or a column once open).
    TADOIBStringField &FieldByName(const QString &name);
    TADOIBStringField *FindField(const QString &name);
    // The fields in column order: the declared ones when there are any,
    // otherwise one per column of the result.
    QList<TADOIBStringField *> Fields() const;

    // The rows for a view: the visible fields as columns, their labels as
    // headers. Valid as long as the query lives; follows Open and Close.
    QAbstractItemModel *Model();

    // The value of a field at a row, for the model.
    QVariant valueAt(int row, const TADOIBStringField &field) const;

signals:
    void AfterOpen();
    void AfterClose();
    void CurrentRowChanged(int row);

private:
    QSqlDatabase connection() const;

    QSqlDatabase m_db;
    bool m_ownDb = false;
    std::vector<std::unique_ptr<TADOIBStringField>> m_declared;
    std::vector<std::unique_ptr<TADOIBStringField>> m_dynamic;
    std::vector<std::unique_ptr<TADOIBParam>> m_params;
    std::vector<QVariantList> m_rows;
    bool m_active = false;
    int m_row = -1;
    bool m_eof = false;
    QAbstractTableModel *m_model = nullptr;
};

// TDataSource: what a lookup button is given to reach its query.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject *parent = nullptr) : QObject(parent) {}
    TADOIBQuery *DataSet = nullptr;
};

} // namespace ped::host
