-- The lookup database of Lintavo. The program opens data.db and never creates it;
-- the build makes it from this file and tags.sql.
CREATE TABLE tag (
    id_tag   INTEGER PRIMARY KEY,
    tag_name TEXT NOT NULL,
    info     TEXT
);

-- Company (party) lines of each code; "data" is when the code was last shown.
CREATE TABLE data (
    gtin     TEXT NOT NULL,
    ind_name INTEGER NOT NULL,
    param2   TEXT,
    data     TEXT
);

-- Product (item) lines of each code.
CREATE TABLE item (
    gtin     TEXT NOT NULL,
    ind_name INTEGER NOT NULL,
    param2   TEXT
);

-- Every statement by code is an index lookup, and the lines come out in tag order.
CREATE INDEX data_by_gtin ON data (gtin, ind_name);
CREATE INDEX item_by_gtin ON item (gtin, ind_name);
-- The history (the most recent distinct code and date pairs) is read from the
-- end of this index instead of sorting the table. Codes never viewed (those an
-- import stored) are not history, and not in it.
CREATE INDEX data_by_date ON data (data, gtin) WHERE data <> '';
CREATE INDEX tag_by_name ON tag (tag_name);

-- Where the lines of a code came from when a product database gave them
-- (an import, or the program asking the service): the source and the time of
-- its document's last change (Unix seconds). An import replaces only older
-- lines of its own source, and never lines of any other.
CREATE TABLE origin (
    gtin     TEXT PRIMARY KEY,
    source   TEXT NOT NULL,
    modified INTEGER NOT NULL
);

-- What an import remembers between runs: the last delta file imported and
-- when the last full export was.
CREATE TABLE import_state (
    name  TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
