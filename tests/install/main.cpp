#include <Velin/content.h>
#include <Velin/headers.h>
#include <Velin/mdn.h>

#include <clocale>
#include <cstdio>
#include <cstring>

// The README's example through the installed headers and library. With the
// argument "de" (and the German catalogue chosen by the environment) it also
// checks that the installed catalogue translates a notification text.
int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    Velin::Headers::Subject subject;
    subject.from7BitString("=?ISO-8859-1?Q?Gr=FC=DFe?=");
    bool ok = subject.asUnicodeString() == QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e")
        && Velin::Content::defaultCharset() == "ISO-8859-1";
    if (argc > 1 && std::strcmp(argv[1], "de") == 0) {
        const QString text = Velin::MDN::descriptionFor(Velin::MDN::DispositionProcessed, {});
        ok = ok && text.endsWith(QString::fromUtf8("wurde automatisch verarbeitet."));
    }
    std::puts(ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
