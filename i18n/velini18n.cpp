#include "velini18n.h"

#include <QByteArray>
#include <QSet>

#include <libintl.h>
#include <mutex>
#include <stdlib.h>

namespace VelinI18n {

namespace {

// The installed catalogues, or those of the directory named by
// VELIN_LOCALE_DIR. The variable is read with secure_getenv, so a program
// running with raised privileges never takes catalogues from a directory its
// caller chose; a relative path is not used either, since it would depend on
// the working directory.
const char *localeDirectory()
{
    const char *chosen = secure_getenv("VELIN_LOCALE_DIR");
    if (chosen && chosen[0] == '/')
        return chosen;
    return VELIN_INSTALLED_LOCALE_DIR;
}

// Binds each domain once: to its catalogue directory, with the catalogues'
// texts handed out as UTF-8 whatever the locale's charset is.
void bindDomainOnce(const char *domain)
{
    static std::mutex mutex;
    static QSet<QByteArray> bound;
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray name(domain);
    if (bound.contains(name))
        return;
    bindtextdomain(domain, localeDirectory());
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
    bindDomainOnce(domain);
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
