/* SPDX-License-Identifier: GPL-3.0-or-later */
/* pelmora-recover HISTORY OUT: copies every row SQLite can still read from a
 * damaged history into a new database OUT, with SQLite's recover extension.
 * Debian's libsqlite3 is built without the page table that extension needs,
 * so this program carries its own SQLite, from Debian's sqlite3 source. Rows
 * whose table is lost go to OUT's table lost_and_found. Exit status 0: done;
 * 1: failed, with why on stderr; 2: usage. */
#include "sqlite3.h"
#include "sqlite3recover.h"

#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

/* The arguments as UTF-8, which SQLite takes: main() gets the code page's bytes. */
static char** utf8Arguments(int* argc)
{
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), argc);
    if (!wide)
        return NULL;
    char** out = calloc((size_t)*argc + 1, sizeof(char*));
    for (int i = 0; out && i < *argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        out[i] = malloc((size_t)(n > 0 ? n : 1));
        if (!out[i] || WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, out[i], n, NULL, NULL) <= 0)
            return NULL;
    }
    LocalFree(wide);
    return out;
}
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    argv = utf8Arguments(&argc);
    if (!argv) {
        fputs("pelmora-recover: the command line cannot be read\n", stderr);
        return 1;
    }
#endif
    if (argc != 3) {
        fputs("usage: pelmora-recover HISTORY OUT\n", stderr);
        return 2;
    }
    sqlite3* db = NULL;
    /* A plain file name (this SQLite takes no URIs), never written. */
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        fprintf(stderr, "pelmora-recover: %s\n", db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    sqlite3_recover* recover = sqlite3_recover_init(db, "main", argv[2]);
    if (!recover) {
        fputs("pelmora-recover: out of memory\n", stderr);
        sqlite3_close(db);
        return 1;
    }
    sqlite3_recover_config(recover, SQLITE_RECOVER_LOST_AND_FOUND, (void*)"lost_and_found");
    sqlite3_recover_run(recover);
    int rc = sqlite3_recover_errcode(recover);
    if (rc != SQLITE_OK)
        fprintf(stderr, "pelmora-recover: %s\n", sqlite3_recover_errmsg(recover));
    if (sqlite3_recover_finish(recover) != SQLITE_OK && rc == SQLITE_OK) {
        fputs("pelmora-recover: the recovery could not be finished\n", stderr);
        rc = SQLITE_ERROR;
    }
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
