-- Tables of the host database on a shared PostgreSQL server. The programs
-- also create them when they are missing (and add what a newer version
-- needs to a table made by an older one); this script is for a DBA who
-- prepares the database ahead of time. A test holds it to the tables the
-- programs create.
CREATE TABLE IF NOT EXISTS PALM (
    CDPALM   VARCHAR(3)  NOT NULL,
    NMPALM   VARCHAR(60) NOT NULL,
    CDFILIAL VARCHAR(10) NOT NULL,
    PRIMARY KEY (CDFILIAL, CDPALM)
);

CREATE TABLE IF NOT EXISTS HISTORICO_PALM (
    NRHISTORICO    BIGSERIAL PRIMARY KEY,
    CDFILIAL       VARCHAR(10)  NOT NULL,
    CDPALM         VARCHAR(3)   NOT NULL,
    DSMENSAGEM     VARCHAR(200) NOT NULL,
    DTHISTORICO    VARCHAR(19)  NOT NULL,  -- ISO 8601 local date-time sent by the screen
    IDPARAM1       VARCHAR(10)  NOT NULL,  -- fifth argument of the call ("1")
    IDPARAM2       VARCHAR(10)  NOT NULL,  -- sixth argument of the call ("0")
    DTGRAVACAO     VARCHAR(23)  NOT NULL,  -- when the server committed the entry
    CDIDEMPOTENCIA VARCHAR(64)             -- the call's idempotency key (the import's batch), NULL without one
);
-- A table made by an older version gains the key's column, its rows kept.
ALTER TABLE HISTORICO_PALM ADD COLUMN IF NOT EXISTS CDIDEMPOTENCIA VARCHAR(64);
-- One entry per key, however often the call comes.
CREATE UNIQUE INDEX IF NOT EXISTS XHISTORICO_PALM_IDEMPOTENCIA ON HISTORICO_PALM (CDIDEMPOTENCIA);
