#ifndef VELIN_CONTENT_H
#define VELIN_CONTENT_H

#include "velin_export.h"

#include <Velin/contentindex.h>
#include <Velin/headers.h>

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace Velin {

class ContentPrivate;
class Message;

// A MIME entity: a node of the message tree. It holds the raw header block
// and body, the header objects read from the block, and for a multipart
// entity its children with the text before the first and after the last
// boundary. A node owns its header objects and the children in its list; a
// child knows its parent without owning it.
//
// The raw head and the header objects are two views of one header block:
// parse() rebuilds the objects from the bytes, assemble() the bytes from the
// objects.
//
// The body of a "message/rfc822" node is parsed into an encapsulated
// Message, which the node presents as its only child and shares with the
// callers of bodyAsMessage().
class VELIN_EXPORT Content
{
public:
    // A new, empty node. `parent` is only recorded: the node does not join
    // the parent's children (addContent() or setParent() do that).
    explicit Content(Content *parent = nullptr);
    // Deletes the header objects and the whole subtree.
    virtual ~Content();

    // --- Raw bytes -----------------------------------------------------------

    QByteArray head() const;
    // Stores `head`, adding a final LF when it lacks one. The header objects
    // are left alone until parse().
    void setHead(const QByteArray &head);
    QByteArray body() const;
    void setBody(const QByteArray &body);
    QByteArray preamble() const;
    void setPreamble(const QByteArray &preamble);
    QByteArray epilogue() const;
    void setEpilogue(const QByteArray &epilogue);
    // Splits the bytes of a whole entity (LF line ends) into head and body at
    // the first empty line; call parse() next.
    void setContent(const QByteArray &content);

    // A frozen node is written back exactly as it was parsed.
    void setFrozen(bool frozen);
    bool isFrozen() const;

    // --- Clearing --------------------------------------------------------------

    // Deletes the header objects and the children, and empties head and body.
    void clear();
    // Empties the list of children, deleting them when `del` is set (without
    // it the caller has taken them over).
    void clearContents(bool del = true);
    // Whether there is a head, a body or a child.
    bool hasContent() const;

    // --- The tree --------------------------------------------------------------

    Content *parent() const;
    // The children, in body order; for a node whose body is an
    // encapsulated message, that message alone.
    QVector<Content *> contents() const;
    Content *topLevel() const;
    bool isTopLevel() const;
    // The node has a "Content-Type" of "message/rfc822" (parameters ignored).
    bool bodyIsMessage() const;
    // The message that parsing made of the body while bodyIsMessage() holds;
    // null otherwise (also when the type was changed after parsing, although
    // the message stays the node's child).
    QSharedPointer<Message> bodyAsMessage();

    // Adds `child` at the end (or the front) of the children, taking it out
    // of its former parent's list. A node that is no container yet first
    // becomes a "multipart/mixed" whose first child takes over its body and
    // MIME header fields (given to it in order with setHeader()). Refused,
    // with nothing changed, for a null child, a child already in the list,
    // this node or one of its ancestors, and a move that would make the
    // former parent collapse into this node.
    void addContent(Content *child, bool atFront = false);
    // Takes `child` out of the list, deleting it or handing it back to the
    // caller with a null parent. A container left with one child merges that
    // child into itself (headers, body, and the child's own children,
    // preamble and epilogue); the child node goes. The container's own MIME
    // fields go; the child's fields follow in order with setHeader().
    void removeContent(Content *child, bool deleteChild = false);
    // Deletes `oldChild` and appends `newChild` in its stead (at the end),
    // taking `newChild` out of its former place first; a `newChild` that is
    // already a child just moves to the end. Refused when `newChild` is
    // `oldChild`, this node or one of its ancestors, and when its leaving
    // would make its former parent collapse into this node.
    void replaceContent(Content *oldChild, Content *newChild);
    // Moves this node under `newParent`. When `newParent` has no children yet
    // only the parent pointer is set; a node already under `newParent` stays
    // where it is. Refused for a new parent that is this node or below it,
    // and when leaving the former parent would make it collapse into the new
    // parent.
    void setParent(Content *newParent);

    // The node `path` addresses below this node; this node for an invalid
    // path, null when the path leads past the existing children.
    Content *content(const ContentIndex &path) const;
    // The path from this node down to `target`; invalid when `target` is not
    // below this node (this node itself included).
    ContentIndex indexForContent(Content *target) const;
    // The path from the root to this node.
    ContentIndex index() const;
    // The first node with a text type at or below this one, or null.
    Content *textContent();
    // The attachments below this node (isAttachment() of classification.h),
    // depth-first in tree order: a child that is one is listed, and the
    // children of one that is not are looked at when it is a multipart. A
    // leaf, a "multipart/related" node and a node without Content-Type have
    // none. The file names these parts carry (the Content-Type "name", the
    // Content-Disposition "filename") are the message's own: before showing
    // one or saving under it, take only its last path component and remove
    // the direction controls (removeBidiControlChars() of bidi.h).
    QVector<Content *> attachments();

    // --- Header objects --------------------------------------------------------

    // Lookups match the whole field name, ignoring ASCII case, from the front.
    Headers::Base *headerByType(const char *type) const;
    QVector<Headers::Base *> headersByType(const char *type) const;
    QVector<Headers::Base *> headers() const;
    bool hasHeader(const char *type) const;
    // Appends `h` and takes ownership; repeated fields are allowed. An object
    // that is already in the list is left where it is.
    void appendHeader(Headers::Base *h);
    // Deletes the first header of that name; false when there is none.
    bool removeHeader(const char *type);
    // Replaces the first header of `h`'s name by `h`, which goes to the end.
    // An object that is already in the list just moves to the end.
    void setHeader(Headers::Base *h);

    // The first header named T::staticType() that is a T; with `create`, a
    // new empty T appended at the end when there is none.
    template <typename T>
    T *headerOfType(bool create = false);

    Headers::ContentType *contentType(bool create = false);
    Headers::ContentTransferEncoding *contentTransferEncoding(bool create = false);
    Headers::ContentDisposition *contentDisposition(bool create = false);
    Headers::ContentDescription *contentDescription(bool create = false);
    Headers::ContentLocation *contentLocation(bool create = false);
    Headers::ContentID *contentID(bool create = false);

    // --- Output ----------------------------------------------------------------

    // Rebuilds the head of this node and of every node below it from the
    // header objects; frozen nodes keep theirs. A container without a
    // boundary gets a new one.
    void assemble();
    // The whole entity: head, separating empty line and encoded body, with
    // CR LF at every line end when `asCrLf` is set.
    QByteArray encodedContent(bool asCrLf = false);
    // The body as it goes on the wire: transfer-encoded, with the multipart
    // structure.
    QByteArray encodedBody();

    // --- Payload ---------------------------------------------------------------

    // The body with its transfer encoding undone; the node is not changed.
    // For a node whose body is an encapsulated message: that message's
    // bytes as the node writes them.
    QByteArray decodedContent();
    // The body of a text node as Unicode (empty for other types). The node
    // keeps its body decoded afterwards. `trimSpaces` strips all trailing
    // white space, `dropNewlines` all trailing LFs; otherwise one final LF
    // goes.
    QString decodedText(bool trimSpaces = false, bool dropNewlines = false);
    // Sets the body of a text node from Unicode in the node's charset (the
    // locale's when the charset is unknown, which then becomes the charset).
    void fromUnicodeString(const QString &s);
    // Switches the transfer encoding; the body is encoded on output.
    void changeEncoding(Headers::contentEncoding e);

    // The body's length, or for base64 its largest encoded length.
    int size();
    // Bytes of head and body of this node and its subtree.
    int storageSize() const;
    // LFs of this node and its subtree; the root's own head is not counted.
    int lineCount() const;

    // Parses head and body into header objects and, for a multipart body,
    // a subtree of child nodes parsed in turn; a "message/rfc822" body
    // becomes an encapsulated Message, parsed in turn, unless it is empty or
    // transfer-encoded (quoted-printable, base64, x-uuencode), which leaves
    // it a leaf as it is. Starts by dropping the header objects and subtree
    // of any earlier parse. Nesting is capped at maxNestingDepth levels
    // (messages count as levels); a body at the cap stays a leaf as it is.
    void parse();

    // The deepest nesting parse() builds; well above what real mail uses.
    static constexpr int maxNestingDepth = 100;

    // The charset that header and body text fall back to when none is
    // known: "ISO-8859-1", always the same shared array.
    static QByteArray defaultCharset();

protected:
    // A node whose record `dd` (a subclass's, derived from the base record)
    // it takes over and deletes; `parent` as for the public constructor.
    Content(ContentPrivate *dd, Content *parent);

    // The header block built from the header objects.
    virtual QByteArray assembleHeaders();

    ContentPrivate *d_ptr = nullptr;

private:
    Q_DISABLE_COPY(Content)
    Q_DECLARE_PRIVATE(Content)
};

template <typename T>
T *Content::headerOfType(bool create)
{
    const QVector<Headers::Base *> list = headers();
    for (Headers::Base *h : list) {
        if (h->is(T::staticType())) {
            // A field of that name held by another class (a Generic named
            // like a typed field) is not handed out as a T.
            if (T *typed = dynamic_cast<T *>(h)) {
                return typed;
            }
        }
    }
    if (!create) {
        return nullptr;
    }
    T *created = new T;
    appendHeader(created);
    return created;
}

} // namespace Velin

#endif
