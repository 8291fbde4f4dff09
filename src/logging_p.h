#ifndef VELIN_LOGGING_P_H
#define VELIN_LOGGING_P_H

#include <QLoggingCategory>

// The library's one logging category, "org.ostra.corra.velin". It is created
// on first use with minimum severity info, so debug output (the tokenizer
// diagnostics) stays off unless logging rules switch it on.
Q_DECLARE_LOGGING_CATEGORY(VELIN_LOG)

// Starts a grammar or header diagnostic: a debug message whose first item is
// "Tokenizer Warning:". Further items are streamed after it.
#define VELIN_TOKENIZER_WARNING qCDebug(VELIN_LOG) << "Tokenizer Warning:"

#endif
