/*
 * Runs an SQL text through Qt SQL, copies every result row into memory at Open, and exposes the
 * rows as fields and as a table model. sqlParameterNames scans the text for :NAME parameters, and
 * both ParamByName and Open rely on it, so only names the text really uses are bound. Open matches
 * declared fields to result columns by name in any case, or makes one field per column when none
 * were declared. Fields read their values through valueAt on the query's current row, and
 * QueryModel wraps every change of fields or rows in a model reset.
 */
#include "adoib_query.h"

#include "data_module.h"

#include "common/ascii_case.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ped::host {

namespace {

bool sameName(const QString &a, const QString &b)
{
    // SQL names are ASCII; PostgreSQL hands column names back in lower case.
    return ped::equalsIgnoringCaseAZ(a.toStdString(), b.toStdString());
}

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

// The rows of a query for a view. The query tells it when its rows change.
class QueryModel : public QAbstractTableModel {
public:
    // Parented to the query, so it is destroyed with it; Model() hands out this one instance.
    explicit QueryModel(TADOIBQuery *query)
        : QAbstractTableModel(query)
        , m_query(query)
    {
    }

    void beginChange() { beginResetModel(); }
    void endChange() { endResetModel(); }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat table: a valid parent has no children, and a closed query shows no rows.
        return parent.isValid() || !m_query->Active() ? 0 : m_query->RecordCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(visibleFields().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const auto fields = visibleFields();
        if (index.column() >= fields.size())
            return {};
        // Goes through valueAt, so a closed query or a column past the row's end shows as empty
        // text.
        return m_query->valueAt(index.row(), *fields.at(index.column())).toString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        const auto fields = visibleFields();
        return section < fields.size() ? fields.at(section)->label() : QVariant();
    }

private:
    QList<TADOIBStringField *> visibleFields() const
    {
        QList<TADOIBStringField *> out;
        for (auto *f : m_query->Fields())
            if (f->Visible)
                out << f;
        return out;
    }

    TADOIBQuery *m_query;
};

// For "SELECT ':X', a::text FROM t WHERE b = :P AND c = :p" the result is just "P": the quoted
// ':X' is skipped, "::" is stepped over, and :p matches P in any case, keeping the first spelling.
QStringList sqlParameterNames(const QString &sql)
{
    QStringList names;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name; a doubled quote stays inside it.
            for (++i; i < n; ++i) {
                if (sql.at(i) == c) {
                    // A doubled quote, as in 'it''s', is stepped over and the quoted text goes on.
                    if (i + 1 < n && sql.at(i + 1) == c)
                        ++i;
                    else
                        break;
                }
            }
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) { // value::type
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && isNameChar(sql.at(end)))
            ++end;
        // A ':' not followed by a letter, digit or '_' is plain text.
        if (end == i + 1)
            continue;
        const QString name = sql.mid(i + 1, end - i - 1);
        bool seen = false;
        for (const QString &s : names)
            seen = seen || sameName(s, name);
        if (!seen)
            names << name;
        // Set to the name's last character, so the loop's ++i resumes just after the name.
        i = end - 1;
    }
    return names;
}

TADOIBStringField::TADOIBStringField(TADOIBQuery *query, QString fieldName)
    : FieldName(std::move(fieldName))
    , m_query(query)
{
}

QString TADOIBStringField::AsString() const { return m_query->valueAt(m_query->RecNo(), *this).toString(); }

bool TADOIBStringField::IsNull() const { return m_query->valueAt(m_query->RecNo(), *this).isNull(); }

TADOIBQuery::TADOIBQuery(QObject *parent)
    : QObject(parent)
{
}

TADOIBQuery::~TADOIBQuery() = default;

void TADOIBQuery::setDatabase(const QSqlDatabase &db)
{
    // Closed first, so no rows fetched on the old connection remain.
    Close();
    m_db = db;
    m_ownDb = true;
}

// Resolved on every call, so the host's connection is taken at the time of Open.
QSqlDatabase TADOIBQuery::connection() const { return m_ownDb ? m_db : dtmDBGeral().database(); }

QSqlDatabase TADOIBQuery::database() const { return connection(); }

TADOIBStringField &TADOIBQuery::AddField(const QString &name, int size, const QString &label, int displayWidth,
                                         bool required)
{
    // The column count may change, so views are reset around adding a field.
    if (m_model)
        static_cast<QueryModel *>(m_model)->beginChange();
    auto field = std::make_unique<TADOIBStringField>(this, name);
    field->Size = size;
    field->DisplayLabel = label;
    field->DisplayWidth = displayWidth;
    field->Required = required;
    m_declared.push_back(std::move(field));
    if (m_model)
        static_cast<QueryModel *>(m_model)->endChange();
    return *m_declared.back();
}

TADOIBParam &TADOIBQuery::ParamByName(const QString &name)
{
    // A parameter made earlier is reused; otherwise one is made only when the text uses the name,
    // and it keeps the text's spelling.
    for (auto &p : m_params)
        if (sameName(p->Name(), name))
            return *p;
    // Parameters come from the text, as the database will see it.
    for (const QString &declared : sqlParameterNames(SQL)) {
        if (sameName(declared, name)) {
            m_params.push_back(std::make_unique<TADOIBParam>(declared));
            return *m_params.back();
        }
    }
    throw DatabaseError(QStringLiteral("Parâmetro %1 não encontrado na consulta.").arg(name));
}

void TADOIBQuery::Open()
{
    // Reopening closes first, so AfterClose is emitted before AfterOpen.
    if (m_active)
        Close();
    QSqlDatabase db = connection();
    const QString sql = SQL;

    std::vector<QVariantList> rows;
    std::vector<std::unique_ptr<TADOIBStringField>> dynamic;
    QList<int> declaredColumns;
    {
        // Everything is gathered into locals before any member changes, so a throw in this block
        // leaves the query closed and the fields' columns as they were.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw DatabaseError(QStringLiteral("Erro ao preparar a consulta: %1").arg(query.lastError().text()));
        for (const QString &name : sqlParameterNames(sql)) {
            // A parameter never set, or cleared, is bound as a NULL of text type.
            QVariant value(QMetaType(QMetaType::QString)); // unset: NULL text
            for (const auto &p : m_params)
                if (sameName(p->Name(), name) && !p->value().isNull())
                    value = p->value();
            query.bindValue(QLatin1Char(':') + name, value);
        }
        if (!query.exec())
            throw DatabaseError(QStringLiteral("Erro ao abrir a consulta: %1").arg(query.lastError().text()));

        const QSqlRecord record = query.record();
        // Every declared field must be in the result; the first column whose name matches in any
        // case is taken.
        for (const auto &field : m_declared) {
            int column = -1;
            for (int i = 0; i < record.count() && column < 0; ++i)
                if (sameName(record.fieldName(i), field->FieldName))
                    column = i;
            if (column < 0)
                throw DatabaseError(QStringLiteral("Campo %1 não encontrado no resultado da consulta.").arg(field->FieldName));
            declaredColumns << column;
        }
        if (m_declared.empty()) {
            for (int i = 0; i < record.count(); ++i) {
                // Made only when nothing was declared; names are upper-cased, so "cdpalm" from
                // PostgreSQL becomes "CDPALM".
                auto field = std::make_unique<TADOIBStringField>(this, record.fieldName(i).toUpper());
                field->m_column = i;
                dynamic.push_back(std::move(field));
            }
        }
        while (query.next()) {
            QVariantList row;
            row.reserve(record.count());
            for (int i = 0; i < record.count(); ++i)
                row << query.value(i);
            rows.push_back(std::move(row));
        }
        // next() returning false does not tell the end of the rows from a failed read, so the
        // error is checked after the loop.
        if (query.lastError().isValid())
            throw DatabaseError(QStringLiteral("Erro ao ler a consulta: %1").arg(query.lastError().text()));
    }

    if (m_model)
        static_cast<QueryModel *>(m_model)->beginChange();
    // Columns are set only once the whole result has been read.
    for (size_t i = 0; i < m_declared.size(); ++i)
        m_declared[i]->m_column = declaredColumns.at(static_cast<qsizetype>(i));
    m_dynamic = std::move(dynamic);
    m_rows = std::move(rows);
    m_active = true;
    // The query stands on row 0, or on -1 with Eof true when there are no rows.
    m_row = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    if (m_model)
        static_cast<QueryModel *>(m_model)->endChange();
    emit AfterOpen();
    emit CurrentRowChanged(m_row);
}

void TADOIBQuery::Close()
{
    // Closing a closed query emits nothing.
    if (!m_active)
        return;
    if (m_model)
        static_cast<QueryModel *>(m_model)->beginChange();
    m_rows.clear();
    // Pointers to fields made from the result become invalid after Close or a reopen.
    m_dynamic.clear();
    m_active = false;
    m_row = -1;
    // Eof() stays true anyway, since there are no rows.
    m_eof = false;
    if (m_model)
        static_cast<QueryModel *>(m_model)->endChange();
    emit AfterClose();
}

bool TADOIBQuery::MoveTo(int row)
{
    // A closed query has no rows, so every move fails.
    if (row < 0 || row >= RecordCount())
        return false;
    m_row = row;
    m_eof = false;
    emit CurrentRowChanged(m_row);
    return true;
}

void TADOIBQuery::Next()
{
    // On the last row the position stays put and only Eof turns true: with 3 rows, at row 2,
    // MoveTo(3) fails and m_row stays 2.
    if (!MoveTo(m_row + 1))
        m_eof = true;
}

TADOIBStringField *TADOIBQuery::FindField(const QString &name)
{
    // Declared fields are searched before those made from the result.
    for (auto &f : m_declared)
        if (sameName(f->FieldName, name))
            return f.get();
    for (auto &f : m_dynamic)
        if (sameName(f->FieldName, name))
            return f.get();
    return nullptr;
}

TADOIBStringField &TADOIBQuery::FieldByName(const QString &name)
{
    if (auto *f = FindField(name))
        return *f;
    throw DatabaseError(QStringLiteral("Campo %1 não encontrado na consulta.").arg(name));
}

QList<TADOIBStringField *> TADOIBQuery::Fields() const
{
    QList<TADOIBStringField *> out;
    const auto &list = m_declared.empty() ? m_dynamic : m_declared;
    for (const auto &f : list)
        out << f.get();
    return out;
}

QAbstractItemModel *TADOIBQuery::Model()
{
    // Made on first request and owned by the query through its parent.
    if (!m_model)
        m_model = new QueryModel(this);
    return m_model;
}

QVariant TADOIBQuery::valueAt(int row, const TADOIBStringField &field) const
{
    // A declared field has column -1 until an Open has matched it, and then yields an empty value.
    if (!m_active || row < 0 || row >= RecordCount() || field.m_column < 0)
        return {};
    const QVariantList &values = m_rows[static_cast<size_t>(row)];
    // A row shorter than the field's column gives an empty value instead of reading past the list.
    return field.m_column < values.size() ? values.at(field.m_column) : QVariant();
}

} // namespace ped::host
