#include <Velin/content.h>
#include <Velin/headers.h>

#include <cstdio>

int main()
{
    Velin::Headers::Subject subject;
    subject.from7BitString("=?ISO-8859-1?Q?Gr=FC=DFe?=");
    const bool ok = subject.asUnicodeString() == QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e")
        && Velin::Content::defaultCharset() == "ISO-8859-1";
    std::puts(ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
