#ifndef VELIN_TOOL_SCANFORMAT_H
#define VELIN_TOOL_SCANFORMAT_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Velin {
class Content;
}

// The line that scan prints for a message, written with format codes in the
// style of mscan: "%" followed by an optional width and a letter. A width
// pads and cuts the field to that many terminal columns, aligned right, or
// left with a leading "-" ("%-20f"). Every field is forced to one line with
// its control characters escaped.
//
//   %n  number of the message in the input order
//   %d  date, yyyy-mm-dd        %D  date and time, yyyy-mm-dd hh:mm
//   %f  sender (From)           %t  To           %c  Cc
//   %s  subject                 %i  Message-ID
//   %a  "@" when the message has an attachment, else a blank
//   %p  number of single parts  %z  size of the message in bytes
//   %F  the input the message came from (FILE or FILE#N)
//   %%  a percent sign
namespace VelinTool {

class ScanFormat
{
public:
    static QString defaultFormat();

    // False with `error` set for an unknown code or a "%" at the end.
    bool parse(const QString &format, QString &error);

    // Appends the line for `message` (parsed), ending in LF, to `out`; the
    // message number is left as a marker for appendNumbered() to fill in,
    // since only the thread that prints knows it.
    void render(Velin::Content *message, const QString &label, qint64 size, QByteArray &out) const;
    // Appends the `size` bytes of a rendered line at `line` to `out`, with
    // its number markers replaced by `number`.
    void appendNumbered(QByteArray &out, const char *line, int size, qint64 number) const;
    // Whether the codes need the body parsed, not only the header.
    bool needsBody() const { return m_needsBody; }

private:
    struct Field {
        QChar code; // 0 for literal text
        QString literal;
        int width = 0; // 0: as long as it is
        bool alignRight = false;
    };

    QString fieldText(const Field &field, Velin::Content *message, const QString &label, qint64 size) const;

    QVector<Field> m_fields;
    bool m_needsBody = false;
};

} // namespace VelinTool

#endif
