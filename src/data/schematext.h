#pragma once
// The base schema (schema.sql), built into the program: a new PostgreSQL
// database is given it as a new file is.

#include <QString>

namespace pm {

QString BaseSchemaText();

} // namespace pm
