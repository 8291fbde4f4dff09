#ifndef VELIN_TOOL_JSONSCHEMA_H
#define VELIN_TOOL_JSONSCHEMA_H

#include <QByteArray>

namespace VelinTool {

// The JSON Schema (draft 2020-12) of one line of velin json, as UTF-8 text.
QByteArray jsonSchema();

} // namespace VelinTool

#endif
