#ifndef VELIN_CONTENT_P_H
#define VELIN_CONTENT_P_H

#include "Velin/content.h"
#include "Velin/message.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QVector>

namespace Velin {

namespace Headers {
class Base;
class ContentType;
class ContentTransferEncoding;
}

// The header objects of a node, in order, with the node's first
// Content-Type and Content-Transfer-Encoding objects looked up once after
// each change: every node asks for them again and again while it is parsed,
// decoded and written. The list changes only through edit(), which drops
// what was looked up.
class HeaderList
{
public:
    HeaderList() = default;
    Q_DISABLE_COPY(HeaderList)

    const QVector<Headers::Base *> &items() const { return list; }
    QVector<Headers::Base *>::const_iterator begin() const { return list.cbegin(); }
    QVector<Headers::Base *>::const_iterator end() const { return list.cend(); }
    int size() const { return list.size(); }
    Headers::Base *at(int i) const { return list.at(i); }
    // The list to change; the reference is for the change at hand only.
    QVector<Headers::Base *> &edit()
    {
        typedKnown = false;
        return list;
    }

    // The first of the list named like its class that is of that class, as
    // Content::headerOfType() finds it; null when there is none.
    Headers::ContentType *contentType() const;
    Headers::ContentTransferEncoding *contentTransferEncoding() const;

private:
    void lookUpTyped() const;

    QVector<Headers::Base *> list;
    mutable Headers::ContentType *firstContentType = nullptr;
    mutable Headers::ContentTransferEncoding *firstTransferEncoding = nullptr;
    mutable bool typedKnown = false;
};

// The state of one Content node (and of a Message, which adds none).
class ContentPrivate
{
public:
    ContentPrivate()
        : frozen(false)
        , sharedMessage(false)
        , bodyHasSplitLF(false)
        , claimsUnsplitMultipart(false)
    {
    }
    // Deletes the children and drops the encapsulated message. Virtual, so
    // that a subclass's record goes whole through the base.
    virtual ~ContentPrivate();

    // Parses a multipart body into children; false (node untouched) when
    // there is no boundary parameter or no part.
    bool parseMultipartBody(Content *node);
    // The conversion of a text body that carries uuencoded or yEnc files;
    // defined with the body parsers (parsers.cpp).
    bool convertNonMimeBody(Content *node);
    // Parses a "message/rfc822" body into the encapsulated message; false
    // (node untouched) for a body that is empty or transfer-encoded.
    // Defined with the message classes (message.cpp).
    bool parseEncapsulatedMessage(Content *node);

    // Makes `message` the encapsulated message of this record's node
    // `owner`, which becomes its parent.
    void attachMessage(Content *owner, QSharedPointer<Message> message);
    // Gives the encapsulated message, if any, to `target`, whose node
    // `owner` becomes its parent.
    void handMessageTo(Content *owner, ContentPrivate *target);
    // Drops this node's reference to its encapsulated message; a message
    // that other holders keep alive is left without a parent.
    void releaseMessage();
    // Deletes every child (the whole subtrees) and empties the list.
    void deleteChildren();
    // Deletes every header object and empties the list.
    void deleteHeaders();

    static ContentPrivate *get(const Content *node) { return node->d_ptr; }
    // Deletes the nodes and everything below them without recursing, so
    // that deep trees cannot exhaust the stack.
    static void deleteTrees(QVector<Content *> nodes);

    // Decodes a text body in place; false for a node that is not text.
    bool decodeText(Content *node);

    // Sets head and body from the bytes of a whole entity, as
    // HeaderParsing::extractHeaderAndBody() splits them.
    void setContent(const QByteArray &content);
    // The same for the `length` bytes of `source` from `offset`, taking over
    // the storage of `source` for the body instead of copying it
    // (content_parsing.cpp).
    void takeContent(QByteArray source, int offset, int length);
    // Rebuilds `head` from the header objects of `node` (this record's
    // node), through its virtual assembleHeaders().
    void assembleHead(Content *node);
    // Notes whether head and body, just split from an entity, got the extra
    // LF in front of the body (bodyHasSplitLF).
    void noteSplitLF();
    // Sets a body that holds exactly the payload (in its transfer encoding
    // or decoded, as the "Content-Transfer-Encoding" header says).
    void setPayloadBody(const QByteArray &payload);
    // The body without the LF that the head/body split put in front of it:
    // the bytes the entity holds after its empty line.
    QByteArray payloadBody() const;
    // The encapsulated message as a node of the tree; null when there is
    // none.
    Content *messageNode() const { return encapsulatedMessage.data(); }

    QByteArray head;
    QByteArray body;
    QByteArray savedRawBody;
    QByteArray preamble;
    QByteArray epilogue;
    Content *parent = nullptr;
    QVector<Content *> childContents;
    QSharedPointer<Message> encapsulatedMessage;
    HeaderList headers;
    bool frozen : 1;
    // The node is (or was) an encapsulated message: shared pointers own it,
    // so it never enters a list of children, which would own it twice.
    bool sharedMessage : 1;
    // The body begins with one LF more than the entity holds after its
    // empty line: the one that HeaderParsing::extractHeaderAndBody() puts in
    // front of a body that begins with an empty line. Writing takes it for
    // the empty line after the head; the payload does not hold it. body()
    // hands out the stored bytes, which the frozen copy keeps too.
    bool bodyHasSplitLF : 1;
    // The head names a multipart type whose body parsing could not split, so
    // the node was read as plain text while its Content-Type field stays as
    // it stood. Written from a decoded body, the body must not split under
    // that field either.
    bool claimsUnsplitMultipart : 1;
};

} // namespace Velin

#endif
