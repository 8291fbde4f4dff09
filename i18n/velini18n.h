#ifndef VELIN_I18N_H
#define VELIN_I18N_H

#include <QString>

// Message translation through the C library's gettext. A text with no
// installed translation comes back as written. %1, %2, ... are replaced by
// the arguments in the manner of QString::arg.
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
