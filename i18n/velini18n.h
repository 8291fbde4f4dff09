#ifndef VELIN_I18N_H
#define VELIN_I18N_H

#include <QString>

// Message translation through the C library's gettext. A text with no
// installed translation comes back as written. %1, %2, ... are replaced by
// the arguments in the manner of QString::arg. Catalogues are the installed
// ones (<localedir>/<language>/LC_MESSAGES/<domain>.mo), or those under the
// absolute directory named by the environment variable VELIN_LOCALE_DIR; the
// language follows the program's locale as gettext chooses it (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG once the program has called setlocale).
//
// po/update-pot.sh extracts the texts of i18nd, i18ndc and VELIN_I18N_NOOP
// calls into the message template.

// Marks a text kept in a table for extraction; it is translated where it is
// used.
#define VELIN_I18N_NOOP(text) text

namespace VelinI18n {

// The translation of `text` in `domain`; `context` (may be null) selects
// between equal texts of different meaning, in gettext's "context\004text"
// form.
QString translate(const char *domain, const char *context, const char *text);

inline QString i18nd(const char *domain, const char *text)
{
    return translate(domain, nullptr, text);
}

inline QString i18ndc(const char *domain, const char *context, const char *text)
{
    return translate(domain, context, text);
}

template<typename... Args>
QString i18nd(const char *domain, const char *text, const Args &...args)
{
    return translate(domain, nullptr, text).arg(args...);
}

template<typename... Args>
QString i18ndc(const char *domain, const char *context, const char *text, const Args &...args)
{
    return translate(domain, context, text).arg(args...);
}

} // namespace VelinI18n

#endif
