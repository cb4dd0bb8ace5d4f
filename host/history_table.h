#pragma once
// HISTORICO_PALM, the history of imports that the application server keeps:
// its columns, in one place. The tables are created from here (host
// database), the server checks the call's arguments against these widths,
// and db/postgresql-schema.sql, the same table for a DBA, is held to it by a
// test.
//
//   NRHISTORICO     the entry's number, given by the database
//   CDFILIAL ... IDPARAM2
//                   the six arguments of "GravaHistorico", in call order
//   DTGRAVACAO      the server's clock when it committed the entry
//   CDIDEMPOTENCIA  the call's idempotency key (the import's batch), unique
//                   where given: one entry per key, however often the call
//                   comes; empty (NULL) for a call without one
namespace ped::host {

struct HistoryColumn {
    const char *name;
    int width; // VARCHAR(width)
};

// The six arguments of GravaHistorico, in call order.
inline constexpr HistoryColumn kHistoryArguments[6] = {
    {"CDFILIAL", 10}, {"CDPALM", 3}, {"DSMENSAGEM", 200}, {"DTHISTORICO", 19}, {"IDPARAM1", 10}, {"IDPARAM2", 10},
};
inline constexpr HistoryColumn kHistoryRecordedAt{"DTGRAVACAO", 23};
inline constexpr HistoryColumn kHistoryIdempotencyKey{"CDIDEMPOTENCIA", 64};

} // namespace ped::host
