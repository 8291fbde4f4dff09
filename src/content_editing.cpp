#include "Velin/content.h"

#include "Velin/headers.h"
#include "Velin/util.h"
#include "ascii_p.h"
#include "content_p.h"
#include "headers_p.h"
#include "treewalk_p.h"

#include <QHash>

namespace Velin {

namespace {

// Whether `ancestor` is `node` or lies above it.
bool isSelfOrAncestor(const Content *ancestor, const Content *node)
{
    for (const Content *n = node; n; n = n->parent()) {
        if (n == ancestor) {
            return true;
        }
    }
    return false;
}

// The sibling that the old parent of `child` would merge into itself (and
// delete) when `child` leaves it; null when leaving collapses nothing.
const Content *survivorOfLeaving(const Content *child)
{
    const Content *const oldParent = child->parent();
    if (!oldParent) {
        return nullptr;
    }
    const QVector<Content *> siblings = oldParent->contents();
    if (siblings.size() != 2 || !siblings.contains(const_cast<Content *>(child))) {
        return nullptr;
    }
    return siblings.at(0) == child ? siblings.at(1) : siblings.at(0);
}

// Whether `child` leaving its old parent would delete `target` or a node
// that `target` would still reach through its parents afterwards. The
// collapse deletes the survivor and hands its listed children to the old
// parent; a node that only records the survivor as its parent (made with
// it as parent, or handed back by clearContents(false)) is not listed, and
// would be left pointing at the deleted node.
bool leavingCollapsesInto(const Content *child, const Content *target)
{
    const Content *const survivor = survivorOfLeaving(child);
    if (!survivor || !target) {
        return false;
    }
    if (target == survivor) {
        return true;
    }
    for (const Content *n = target; n; n = n->parent()) {
        if (n->parent() == survivor) {
            return !survivor->contents().contains(const_cast<Content *>(n));
        }
    }
    return false;
}

// A header's name as Headers::Base::is() tells names apart: ASCII case
// folded, and a nameless header (null type) distinct from every named one,
// which a NUL byte cannot be part of.
QByteArray nameKey(const Headers::Base *h)
{
    const char *const type = h->type();
    if (!type) {
        return QByteArray(1, '\0');
    }
    QByteArray key(type);
    for (char &c : key) {
        c = Ascii::toLower(c);
    }
    return key;
}

// Takes the MIME fields out of `list` in one pass; both keep field order.
QVector<Headers::Base *> takeMimeHeaders(QVector<Headers::Base *> &list)
{
    QVector<Headers::Base *> mime;
    QVector<Headers::Base *> others;
    for (Headers::Base *h : qAsConst(list)) {
        (h->isMimeHeader() ? mime : others).append(h);
    }
    list.swap(others);
    return mime;
}

// Headers that move to another node are written from their values there,
// not as the bytes they were read from.
void markMoved(const QVector<Headers::Base *> &moved)
{
    for (Headers::Base *h : moved) {
        Headers::BasePrivate::get(h)->markChanged();
    }
}

// Gives each of `taken` in turn to `list` as setHeader() does, in one pass:
// each taken field deletes the first field of its name still listed and goes
// to the end. Of the fields of one name, the first ones go: one per taken
// field, less one when `list` had none of that name.
void setHeadersInOrder(QVector<Headers::Base *> &list, const QVector<Headers::Base *> &taken)
{
    QHash<QByteArray, int> listedNames;
    for (const Headers::Base *h : qAsConst(list)) {
        listedNames.insert(nameKey(h), 0);
    }
    QHash<QByteArray, int> toDelete;
    for (const Headers::Base *h : taken) {
        const QByteArray key = nameKey(h);
        const auto it = toDelete.find(key);
        if (it == toDelete.end()) {
            toDelete.insert(key, listedNames.contains(key) ? 1 : 0);
        } else {
            ++*it;
        }
    }
    QVector<Headers::Base *> result;
    result.reserve(list.size() + taken.size());
    const auto keepOrDelete = [&toDelete, &result](Headers::Base *h) {
        const auto it = toDelete.find(nameKey(h));
        if (it != toDelete.end() && *it > 0) {
            --*it;
            delete h;
        } else {
            result.append(h);
        }
    };
    for (Headers::Base *h : qAsConst(list)) {
        keepOrDelete(h);
    }
    for (Headers::Base *h : taken) {
        keepOrDelete(h);
    }
    list.swap(result);
}

} // namespace

// --- Editing -----------------------------------------------------------------

void Content::addContent(Content *child, bool atFront)
{
    Q_D(Content);
    // Only a node whose parent is this one can be in the list: fresh children
    // skip the scan, so adding many parts stays linear.
    if (!child || (child->parent() == this && d->childContents.contains(child))
        || isSelfOrAncestor(child, this)
        || child->d_ptr->sharedMessage || leavingCollapsesInto(child, this)) {
        return;
    }
    if (d->childContents.isEmpty() && !contentType(true)->isMultipart()) {
        Content *const main = new Content(this);
        const QVector<Headers::Base *> moved = takeMimeHeaders(d->headers.edit());
        markMoved(moved);
        setHeadersInOrder(main->d_ptr->headers.edit(), moved);
        main->contentType(true)->setCategory(Headers::CategoryMixedChild);
        main->d_ptr->body = d->body;
        main->d_ptr->bodyHasSplitLF = d->bodyHasSplitLF;
        d->setPayloadBody(QByteArray());
        // An encapsulated message goes with the body it came from.
        d->handMessageTo(main, main->d_ptr);
        d->childContents.append(main);
        Headers::ContentType *const ct = contentType(true);
        ct->setMimeType("multipart/mixed");
        ct->setBoundary(multiPartBoundary());
        ct->setCategory(Headers::CategoryMultipart);
        Headers::ContentTransferEncoding *const cte = contentTransferEncoding(true);
        cte->setEncoding(Headers::Encoding7Bit);
        cte->setDecoded(true);
    }
    if (atFront) {
        d->childContents.prepend(child);
    } else {
        d->childContents.append(child);
    }
    Content *const oldParent = child->parent();
    if (oldParent != this) {
        if (oldParent && oldParent->d_ptr->childContents.contains(child)) {
            oldParent->removeContent(child, false);
        }
        child->d_ptr->parent = this;
    }
}

void Content::removeContent(Content *child, bool deleteChild)
{
    Q_D(Content);
    if (!child || !d->childContents.contains(child)) {
        return;
    }
    d->childContents.removeAll(child);
    child->d_ptr->parent = nullptr;
    if (deleteChild) {
        ContentPrivate::deleteTrees({child});
    }
    if (d->childContents.size() != 1) {
        return;
    }
    // One child left: this node becomes that child, which goes.
    Content *const survivor = d->childContents.takeFirst();
    ContentPrivate *const s = survivor->d_ptr;
    // The container's MIME fields described the container, which goes: a
    // survivor without a "Content-Type" must not be left a multipart leaf.
    qDeleteAll(takeMimeHeaders(d->headers.edit()));
    QVector<Headers::Base *> taken;
    taken.swap(s->headers.edit());
    markMoved(taken);
    setHeadersInOrder(d->headers.edit(), taken);
    d->body = s->body;
    d->bodyHasSplitLF = s->bodyHasSplitLF;
    // Its own children, or its encapsulated message, come along.
    if (!s->childContents.isEmpty()) {
        d->childContents = s->childContents;
        s->childContents.clear();
        for (Content *grandChild : qAsConst(d->childContents)) {
            grandChild->d_ptr->parent = this;
        }
        d->preamble = s->preamble;
        d->epilogue = s->epilogue;
    }
    s->handMessageTo(this, d);
    ContentPrivate::deleteTrees({survivor});
}

void Content::replaceContent(Content *oldChild, Content *newChild)
{
    Q_D(Content);
    if (!oldChild || !newChild || !d->childContents.contains(oldChild) || oldChild == newChild
        || isSelfOrAncestor(newChild, this) || newChild->d_ptr->sharedMessage) {
        return;
    }
    if (d->childContents.contains(newChild)) {
        // Already a child: it just moves to the end.
        d->childContents.removeAll(newChild);
    } else if (newChild->parent()) {
        // Take it out of its former place first: it may lie below oldChild,
        // which goes next. Leaving must not merge the old parent into us.
        if (leavingCollapsesInto(newChild, this)) {
            return;
        }
        newChild->parent()->removeContent(newChild, false);
    }
    d->childContents.removeAll(oldChild);
    oldChild->d_ptr->parent = nullptr;
    ContentPrivate::deleteTrees({oldChild});
    d->childContents.append(newChild);
    newChild->d_ptr->parent = this;
}

void Content::setParent(Content *newParent)
{
    Q_D(Content);
    if (newParent == d->parent) {
        // Already there; a node only recorded as a child joins the list.
        if (newParent && !newParent->contents().isEmpty()
            && !newParent->contents().contains(this)) {
            newParent->addContent(this, false);
        }
        return;
    }
    if (isSelfOrAncestor(this, newParent) || d->sharedMessage
        || leavingCollapsesInto(this, newParent)) {
        return;
    }
    if (d->parent && d->parent->contents().contains(this)) {
        d->parent->removeContent(this, false);
    }
    d->parent = newParent;
    if (newParent && !newParent->contents().isEmpty() && !newParent->contents().contains(this)) {
        newParent->addContent(this, false);
    }
}

Content *Content::content(const ContentIndex &path) const
{
    ContentIndex rest = path;
    const Content *node = this;
    while (rest.isValid()) {
        const unsigned int number = rest.pop();
        const QVector<Content *> children = node->contents();
        if (number == 0 || number > unsigned(children.size())) {
            return nullptr;
        }
        node = children.at(int(number - 1));
    }
    return const_cast<Content *>(node);
}

ContentIndex Content::indexForContent(Content *target) const
{
    // Walking up from the target gives the one path down to it.
    ContentIndex result;
    if (!target || target == this) {
        return result;
    }
    for (const Content *node = target; node != this;) {
        const Content *const up = node->parent();
        const int position = up ? up->contents().indexOf(const_cast<Content *>(node)) : -1;
        if (position < 0) {
            return ContentIndex();
        }
        result.push(unsigned(position + 1));
        node = up;
    }
    return result;
}

ContentIndex Content::index() const
{
    return topLevel()->indexForContent(const_cast<Content *>(this));
}

Content *Content::textContent()
{
    Content *found = nullptr;
    forEachNode(this, [&found](Content *node, int) {
        if (!node->contentType(true)->isText()) {
            return WalkStep::Descend;
        }
        found = node;
        return WalkStep::Stop;
    });
    return found;
}

} // namespace Velin
