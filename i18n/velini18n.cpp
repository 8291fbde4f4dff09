#include "velini18n.h"

#include <QByteArray>
#include <QSet>

#include <libintl.h>
#include <mutex>

namespace VelinI18n {

namespace {

// Catalogues are read as UTF-8 whatever the locale's charset is.
void bindCodesetOnce(const char *domain)
{
    static std::mutex mutex;
    static QSet<QByteArray> bound;
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray name(domain);
    if (bound.contains(name))
        return;
    bind_textdomain_codeset(domain, "UTF-8");
    bound.insert(name);
}

} // namespace

QString translate(const char *domain, const char *context, const char *text)
{
    if (!text)
        return QString();
    if (!domain)
        return QString::fromUtf8(text);
    bindCodesetOnce(domain);
    if (!context || !*context)
        return QString::fromUtf8(dgettext(domain, text));

    // gettext has no separate context argument: the key is context, EOT, text.
    // An untranslated key comes back unchanged, and then the text is ours.
    QByteArray key(context);
    key += '\004';
    key += text;
    const char *translated = dgettext(domain, key.constData());
    if (translated == key.constData() || qstrcmp(translated, key.constData()) == 0)
        return QString::fromUtf8(text);
    return QString::fromUtf8(translated);
}

} // namespace VelinI18n
