#ifndef VELIN_DATEFORMATTER_H
#define VELIN_DATEFORMATTER_H

#include "velin_export.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace Velin {

class DateFormatterState;

// Turns a point in time (whole seconds since 1970-01-01 00:00:00 UTC) into
// text for display, always in the machine's local time zone. An object keeps
// one style and, for CustomStyle, its pattern; formatDate and
// formatCurrentDate format once without keeping an object.
//
// Separate objects share nothing and may be used from different threads at
// once. One object is not guarded: RelativeStyle refreshes a cached end of
// today inside the const dateString.
class VELIN_EXPORT DateFormatter
{
public:
    // The underlying type is fixed so that any int may be passed as a style;
    // values outside the enumerators format as an empty string.
    enum FormatType : int {
        AsctimeStyle = 0, // the C library's ctime layout
        LocaleStyle = 1, // the system locale's (or a given language's) date and time
        RelativeStyle = 2, // "Today ...", "Yesterday ...", a weekday and a time, or the short locale form
        IsoStyle = 3, // yyyy-mm-dd hh:mm:ss
        MailStyle = 4, // "Mon, 21 Dec 2026 03:08:35 +0100"
        CustomStyle = 5, // a QDateTime::toString pattern (names in the system locale); its first "Z" becomes the numeric zone
    };

    // A formatter in the style `style`, with an empty custom pattern.
    explicit DateFormatter(FormatType style = RelativeStyle);
    ~DateFormatter();

    // The style in use.
    FormatType format() const;
    // Keeps the custom pattern.
    void setFormat(FormatType style);

    // The pattern of CustomStyle; empty until one is set.
    QString customFormat() const;
    // Stores the pattern and switches to CustomStyle.
    void setCustomFormat(const QString &pattern);

    // `lang` and `shortFormat` matter only to LocaleStyle: a non-empty `lang`
    // picks QLocale(lang) instead of the system locale.
    QString dateString(qint64 t, const QString &lang = QString(), bool shortFormat = true) const;
    // `dt` in local time; an invalid `dt` gives an empty string.
    QString dateString(const QDateTime &dt, const QString &lang = QString(),
                       bool shortFormat = true) const;

    // Formats with a temporary object of style `style`; `data` is the pattern
    // for CustomStyle and is passed on as `lang` for every style.
    static QString formatDate(FormatType style, qint64 t, const QString &data = QString(),
                              bool shortFormat = true);
    // formatDate() with the current time.
    static QString formatCurrentDate(FormatType style, const QString &data = QString(),
                                     bool shortFormat = true);

private:
    Q_DISABLE_COPY(DateFormatter)

    DateFormatterState *d_func() { return d_ptr.get(); }
    const DateFormatterState *d_func() const { return d_ptr.get(); }

    const std::unique_ptr<DateFormatterState> d_ptr;
};

} // namespace Velin

#endif
