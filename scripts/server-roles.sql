-- The roles of the line's shared results store, for a database that vorn7240 keeps its runs in.
-- Run it once, in that database, as the role that will own the schema (the first vorn7240
-- connecting as that role creates the tables, and later releases migrate them):
--     psql -d vorn -v ON_ERROR_STOP=1 -f scripts/server-roles.sql
-- It may run again at any time (also after the tables exist).
--
--   vorn_station  a test station: reads every run and inserts new ones; may not update, delete
--                 or truncate anything, nor create tables. Give each station a login in it:
--                     CREATE ROLE line1_station3 LOGIN IN ROLE vorn_station;
--                 with its password in the station's ~/.pgpass (or a client certificate), never
--                 on the command line or in vorn7240's config file.
--   vorn_reader   reports and statistics: reads only.
--                     CREATE ROLE quality LOGIN IN ROLE vorn_reader;
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vorn_station') THEN
        CREATE ROLE vorn_station NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vorn_reader') THEN
        CREATE ROLE vorn_reader NOLOGIN;
    END IF;
END
$$;

-- Only the owner makes tables here.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO vorn_station, vorn_reader;

-- The tables there already, and those the owner makes later (a migration's new ones).
GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO vorn_station;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO vorn_reader;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT ON TABLES TO vorn_station;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO vorn_reader;
REVOKE UPDATE, DELETE, TRUNCATE ON ALL TABLES IN SCHEMA public FROM vorn_station, vorn_reader;
