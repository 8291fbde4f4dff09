#ifndef VELIN_FUZZ_EDITING_DRIVER_H
#define VELIN_FUZZ_EDITING_DRIVER_H

// Reads the input as a list of editing operations on a few small trees and
// runs them: adding, removing, replacing and moving nodes, setting and
// removing header objects, clearing, parsing and writing. Operands are
// chosen by input bytes among the nodes that are alive. The driver keeps a
// registry of every live node and of the roots it owns itself, derived
// after each operation from the trees as they are, so that every node the
// library hands back is deleted by the driver and every node the library
// deleted is never touched again: AddressSanitizer then sees any node used
// after the library freed it or freed twice, and LeakSanitizer any node that
// nobody owns. Shared by the libFuzzer target and by the replay of saved
// inputs.

#include "Velin/content.h"
#include "Velin/contentindex.h"
#include "Velin/headerfactory.h"
#include "Velin/headers.h"
#include "content_p.h"
#include "treewalk_p.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace FuzzEditing {

using Velin::Content;

inline void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// Takes operands off the input one byte at a time; past the end every
// byte is 0.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_pos(data)
        , m_end(data + size)
    {
    }
    bool atEnd() const { return m_pos == m_end; }
    uint8_t byte() { return m_pos == m_end ? 0 : *m_pos++; }
    // A number below `count`, which is positive.
    int below(int count) { return byte() % count; }
    bool flag() { return byte() & 1; }
    // A slice of the input, as long as the next byte says (or the rest).
    QByteArray slice()
    {
        const size_t wanted = byte();
        const size_t length = wanted < size_t(m_end - m_pos) ? wanted : size_t(m_end - m_pos);
        const QByteArray bytes(reinterpret_cast<const char *>(m_pos), int(length));
        m_pos += length;
        return bytes;
    }

private:
    const uint8_t *m_pos;
    const uint8_t *m_end;
};

// Entities that new trees are made of.
inline const QVector<QByteArray> &fixedParts()
{
    static const QVector<QByteArray> parts = {
        // an empty node
        QByteArray(),
        QByteArrayLiteral("Subject: leaf\nContent-Type: text/plain; charset=utf-8\n"
                          "Content-Transfer-Encoding: quoted-printable\n\nplain =C3=A4 text\n"),
        QByteArrayLiteral("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                          "Content-Disposition: attachment; filename=a.png\n\niVBORw0KGgo=\n"),
        QByteArrayLiteral("Subject: two\nContent-Type: multipart/alternative; boundary=\"a\"\n\n"
                          "pre\n--a\nContent-Type: text/plain\n\nplain\n"
                          "--a\nContent-Type: text/html\n\n<p>html</p>\n--a--\npost\n"),
        QByteArrayLiteral("Content-Type: multipart/mixed; boundary=\"m\"\n\n"
                          "--m\nContent-Type: multipart/alternative; boundary=\"a\"\n\n"
                          "--a\n\nfirst\n--a\nContent-Type: text/html\n\n<b>x</b>\n--a--\n"
                          "--m\nContent-Type: application/octet-stream\n"
                          "Content-Transfer-Encoding: base64\n\nAAEC\n--m--\n"),
        QByteArrayLiteral("Subject: carrier\nContent-Type: message/rfc822\n\n"
                          "Subject: inner\nContent-Type: multipart/mixed; boundary=\"i\"\n\n"
                          "--i\n\none\n--i\n\ntwo\n--i--\n"),
        // a multipart type without parts yet
        QByteArrayLiteral("Content-Type: multipart/mixed; boundary=\"e\"\n\n"),
        // a plain body carrying a uuencoded file
        QByteArrayLiteral("Subject: uu\n\ntext\nbegin 644 f.txt\n#86)C\n`\nend\n"),
    };
    return parts;
}

// Field names for header operations: MIME fields (which move on conversion
// and collapse) and others, in two spellings.
inline const QVector<QByteArray> &fieldNames()
{
    static const QVector<QByteArray> names = {
        "Content-Type", "content-type", "Content-Transfer-Encoding", "Content-Disposition",
        "Content-Description", "Content-Location", "Subject", "X-Extra",
    };
    return names;
}

inline const QVector<QByteArray> &fieldValues()
{
    static const QVector<QByteArray> values = {
        "text/plain; charset=utf-8",
        "multipart/mixed; boundary=\"b\"",
        "multipart/alternative",
        "message/rfc822",
        "image/png; name=x.png",
        "base64",
        "quoted-printable",
        "attachment; filename=\"f\"",
        "=?utf-8?q?=C3=A4?=",
        "",
    };
    return values;
}

// A new root parsed from `bytes`; the caller owns it.
inline Content *parsedNode(const QByteArray &bytes, Content *recordedParent = nullptr)
{
    auto *node = new Content(recordedParent);
    node->setContent(bytes);
    node->parse();
    return node;
}

class Session
{
public:
    Session(const uint8_t *data, size_t size)
        : m_in(data, size)
    {
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session()
    {
        // Roots may have recorded parents among each other; deleting a node
        // never looks at its parent.
        for (Content *root : qAsConst(m_roots)) {
            delete root;
        }
    }

    void run()
    {
        adoptRoot(parsedNode(fixedParts().at(m_in.below(fixedParts().size()))));
        while (!m_in.atEnd()) {
            step();
        }
    }

private:
    // Small trees: node-creating operations stop above this many nodes.
    static constexpr int nodeCap = 48;

    void adoptRoot(Content *node)
    {
        m_roots.append(node);
        refresh({});
    }

    Content *pick() { return m_live.at(m_in.below(m_live.size())); }
    // A live node, or null for the last choice.
    Content *pickOrNull()
    {
        const int i = m_in.below(m_live.size() + 1);
        return i < m_live.size() ? m_live.at(i) : nullptr;
    }

    void step()
    {
        switch (m_in.below(14)) {
        case 0:
            addContent();
            break;
        case 1:
            removeContent();
            break;
        case 2:
            replaceContent();
            break;
        case 3:
            setParent();
            break;
        case 4:
            setHeader(pick());
            break;
        case 5:
            pick()->removeHeader(fieldNames().at(m_in.below(fieldNames().size())).constData());
            break;
        case 6:
            write(pick());
            break;
        case 7:
            parse(pick());
            break;
        case 8:
            newNode();
            break;
        case 9:
            deleteRoot();
            break;
        case 10:
            clear(pick());
            break;
        case 11:
            navigate(pick());
            break;
        case 12:
            changePayload(pick());
            break;
        default:
            pick()->setFrozen(m_in.flag());
            break;
        }
    }

    void addContent()
    {
        Content *const parent = pick();
        Content *const child = pick();
        parent->addContent(child, m_in.flag());
        refresh({});
    }

    void removeContent()
    {
        Content *const parent = pick();
        Content *const child = pick();
        const bool deleteChild = m_in.flag();
        parent->removeContent(child, deleteChild);
        refresh(deleteChild ? QVector<Content *>() : QVector<Content *>{child});
    }

    void replaceContent()
    {
        Content *const parent = pick();
        Content *const oldChild = pick();
        Content *const newChild = pick();
        parent->replaceContent(oldChild, newChild);
        refresh({});
    }

    void setParent()
    {
        Content *const node = pick();
        Content *const newParent = pickOrNull();
        node->setParent(newParent);
        refresh({node});
    }

    // Parses the node again, now and then from new bytes.
    void parse(Content *node)
    {
        if (m_in.flag()) {
            const QByteArray bytes = m_in.slice();
            if (m_live.size() < nodeCap) {
                node->setContent(bytes);
            }
        }
        node->parse();
        refresh({});
    }

    void clear(Content *node)
    {
        switch (m_in.below(3)) {
        case 0:
            node->clear();
            refresh({});
            break;
        case 1:
            node->clearContents(true);
            refresh({});
            break;
        default: {
            // The listed children come back, still recording the node as
            // their parent; an encapsulated message is not among them (it
            // goes with the node's reference). The public list cannot tell
            // the two apart, the private one can.
            const QVector<Content *> handedBack = Velin::ContentPrivate::get(node)->childContents;
            node->clearContents(false);
            refresh(handedBack);
            break;
        }
        }
    }

    // A header object of a field from the table, or one already on the node
    // moved to the end.
    void setHeader(Content *node)
    {
        const QVector<Velin::Headers::Base *> present = node->headers();
        if (!present.isEmpty() && m_in.below(4) == 0) {
            node->setHeader(present.at(m_in.below(present.size())));
            return;
        }
        const QByteArray &name = fieldNames().at(m_in.below(fieldNames().size()));
        Velin::Headers::Base *header = Velin::Headers::createHeader(name);
        if (!header) {
            header = new Velin::Headers::Generic(name.constData());
        }
        const int value = m_in.below(fieldValues().size() + 1);
        header->from7BitString(value < fieldValues().size() ? fieldValues().at(value)
                                                           : m_in.slice());
        if (m_in.flag()) {
            node->appendHeader(header);
        } else {
            node->setHeader(header);
        }
    }

    // Assembling is repeatable: a second assembly writes the same bytes.
    void write(Content *node)
    {
        const bool crlf = m_in.flag();
        node->assemble();
        const QByteArray once = node->encodedContent(crlf);
        node->assemble();
        check(node->encodedContent(crlf) == once);
        (void)node->encodedBody();
    }

    void newNode()
    {
        const bool fromInput = m_in.flag();
        const QByteArray bytes =
            fromInput ? m_in.slice() : fixedParts().at(m_in.below(fixedParts().size()));
        // Sometimes a parent only recorded, as the constructor allows.
        Content *const recordedParent = m_in.below(4) == 0 ? pick() : nullptr;
        if (m_live.size() < nodeCap) {
            adoptRoot(parsedNode(bytes, recordedParent));
        }
    }

    void deleteRoot()
    {
        const int i = m_in.below(m_roots.size());
        if (m_roots.size() > 1) {
            delete m_roots.takeAt(i);
            refresh({});
        }
    }

    // The tree's addresses lead back to the node, and the read-only
    // operations survive whatever shape the edits left.
    void navigate(Content *node)
    {
        (void)node->storageSize();
        (void)node->lineCount();
        (void)node->hasContent();
        (void)node->bodyIsMessage();
        (void)node->textContent();
        Content *const root = node->topLevel();
        if (m_attachedToRoot.contains(node)) {
            check(root == m_rootOf.value(node));
            const Velin::ContentIndex index = node->index();
            check(root->content(index) == node);
            check(Velin::ContentIndex(index.toString()) == index);
        }
        Content *const other = pick();
        const Velin::ContentIndex path = node->indexForContent(other);
        if (path.isValid()) {
            check(node->content(path) == other);
        }
    }

    void changePayload(Content *node)
    {
        switch (m_in.below(4)) {
        case 0:
            node->setBody(m_in.slice());
            break;
        case 1:
            node->fromUnicodeString(QString::fromUtf8(m_in.slice()));
            break;
        case 2:
            node->changeEncoding(Velin::Headers::contentEncoding(m_in.below(6)));
            break;
        default:
            (void)node->decodedContent();
            (void)node->decodedText(m_in.flag(), m_in.flag());
            break;
        }
    }

    // Rebuilds the registry from the trees as they now are. The roots the
    // driver owns are the former roots and the nodes the last operation may
    // have handed back (`handedBack`, never deleted by it), except those now
    // in some node's list of children. Every node in a list is listed once
    // and knows its parent. A root whose recorded parent is gone is deleted:
    // every editing call would read that parent.
    void refresh(const QVector<Content *> &handedBack)
    {
        QVector<Content *> candidates = m_roots;
        for (Content *node : handedBack) {
            if (!candidates.contains(node)) {
                candidates.append(node);
            }
        }
        const QSet<Content *> candidateSet(candidates.cbegin(), candidates.cend());
        QSet<Content *> listed;
        for (Content *candidate : qAsConst(candidates)) {
            Velin::forEachNode(candidate, [&](Content *node, int depth) {
                if (depth == 0) {
                    return Velin::WalkStep::Descend;
                }
                check(!listed.contains(node));
                listed.insert(node);
                // A candidate in a list is walked from its own start.
                return candidateSet.contains(node) ? Velin::WalkStep::SkipChildren
                                                   : Velin::WalkStep::Descend;
            });
        }
        m_roots.clear();
        for (Content *candidate : qAsConst(candidates)) {
            if (!listed.contains(candidate)) {
                m_roots.append(candidate);
            }
        }
        collectLive();
        // Every listed candidate hangs below a root: no list forms a cycle.
        for (Content *candidate : qAsConst(candidates)) {
            check(!listed.contains(candidate) || m_liveSet.contains(candidate));
        }
        deleteOrphans();
    }

    void collectLive()
    {
        m_live.clear();
        m_liveSet.clear();
        m_attachedToRoot.clear();
        m_rootOf.clear();
        for (Content *root : qAsConst(m_roots)) {
            const bool attached = root->parent() == nullptr;
            Velin::forEachNode(root, [&](Content *node, int) {
                check(!m_liveSet.contains(node));
                m_liveSet.insert(node);
                m_live.append(node);
                m_rootOf.insert(node, root);
                if (attached) {
                    m_attachedToRoot.insert(node);
                }
                const QVector<Content *> children = node->contents();
                for (Content *child : children) {
                    check(child && child->parent() == node);
                }
            });
        }
    }

    void deleteOrphans()
    {
        for (bool deleted = true; deleted;) {
            deleted = false;
            for (int i = 0; i < m_roots.size(); ++i) {
                Content *const recorded = m_roots.at(i)->parent();
                if (recorded && !m_liveSet.contains(recorded)) {
                    delete m_roots.takeAt(i);
                    collectLive();
                    deleted = true;
                    break;
                }
            }
        }
        if (m_roots.isEmpty()) {
            m_roots.append(parsedNode(QByteArray()));
            collectLive();
        }
    }

    Reader m_in;
    QVector<Content *> m_roots; // owned by the driver: in no list
    QVector<Content *> m_live; // every node below a root, roots included
    QSet<Content *> m_liveSet;
    QSet<Content *> m_attachedToRoot; // below a root that has no parent
    QHash<Content *, Content *> m_rootOf;
};

inline void run(const uint8_t *data, size_t size)
{
    Session session(data, size);
    session.run();
}

} // namespace FuzzEditing

#endif
