#pragma once

#include <QString>
#include <QStringList>

#include <sqlite3.h>

// The names of the indexes a store file holds, read straight from the file;
// SQLite's own automatic indexes are left out.
inline QStringList indexNamesOf(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name", -1, &stmt,
                       nullptr);
    QStringList out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}
