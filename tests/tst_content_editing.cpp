/*
 * Checks the editing of a Content tree: adding, removing, replacing and moving nodes, and finding
 * them by index or as text. Helpers build small trees whose nodes carry names, and shape() turns a
 * tree back into text such as "r(a,b(c))", so a test compares one string before and after an edit.
 * Two conversions run through the tests: a leaf that gets a child becomes a multipart and moves
 * its content into a new first child, and a container left with one child by a removal takes over
 * that child's MIME fields and content. Several tests hinge on who owns a node that is not listed.
 */
#include "Velin/content.h"
#include "Velin/headers.h"
#include "treewalk_p.h"

#include <QtTest>

using namespace Velin;

// Slots ending in _data supply the rows for the slot of the same name without that ending; the
// others run once.
class ContentEditingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addContentConvertsLeaf();
    void addContent_data();
    void addContent();
    void removeContent_data();
    void removeContent();
    void collapseKeepsContainerChild();
    void collapseOntoUntypedChild();
    void bodyStartingWithEmptyLineMoves();
    void manyMimeFieldsKeepTheirOrder();
    void replaceContent();
    void setParent_data();
    void setParent();
    void refusedOrSafe_data();
    void refusedOrSafe();
    void content_data();
    void content();
    void indexForContent();
    void textContent_data();
    void textContent();
};

namespace {

// A node named through its "Content-Description".
Content *named(const QString &name, Content *parent = nullptr)
{
    // A parent given here is merely recorded in the new node and does not list it as a child.
    // Tests use this to get a node that points to a parent which knows nothing of it.
    auto *node = new Content(parent);
    // The name is stored in a "Content-" field on purpose: such fields travel with the content in
    // a conversion or collapse. When r takes over its last child a, its name becomes a, which
    // makes the merge visible.
    node->contentDescription(true)->fromUnicodeString(name, "us-ascii");
    node->setBody(name.toLatin1() + "-body\n");
    return node;
}

QString nameOf(Content *node)
{
    // Looks without creating, so that asking for a name never adds a field to the tree under test;
    // a node without the field shows as "?".
    Headers::ContentDescription *d = node->contentDescription(false);
    return d ? d->asUnicodeString() : QStringLiteral("?");
}

// The tree below `node` as text: "r(a,b(c))"; each child must point back.
QString shape(Content *node)
{
    QString result = nameOf(node);
    const QVector<Content *> children = node->contents();
    if (!children.isEmpty()) {
        QStringList parts;
        for (Content *child : children) {
            // A child whose parent pointer is wrong gets a "!" before its name, as in "r(a,!b)".
            // The expected strings contain none, so each comparison of shapes checks the pointers
            // too.
            parts << (child->parent() == node ? QString() : QStringLiteral("!")) + shape(child);
        }
        result += QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return result;
}

// A container named `name` holding new leaves named after each of `children`.
Content *container(const QString &name, const QStringList &children, Content *parent = nullptr)
{
    // Takes its name from named(), and the body set there is emptied again, since a container's
    // content lies in its children.
    Content *node = named(name, parent);
    node->setBody(QByteArray());
    // The type must be set before the loop: a multipart without children simply lists what it is
    // given, while a text leaf would first turn itself into an extra child.
    node->contentType(true)->setMimeType("multipart/mixed");
    // A fixed boundary, such as "i-boundary" for the node i, lets tests search for it in the
    // written output.
    node->contentType()->setBoundary(name.toLatin1() + "-boundary");
    for (const QString &child : children) {
        // Without a second argument addContent() appends, so the children stand in the order of
        // the list.
        node->addContent(named(child));
    }
    return node;
}

// The field names and values of a header list, one "name=value" each.
QStringList fieldList(const QVector<Headers::Base *> &headers)
{
    // Keeps the order of the headers and the spelling of their names, so comparing two lists also
    // detects a moved field or one whose name changed case.
    QStringList result;
    for (const Headers::Base *h : headers) {
        result << QString::fromLatin1(h->type()) + QLatin1Char('=')
                + QString::fromLatin1(h->as7BitString(false));
    }
    return result;
}

// The node of `root`'s tree that carries `name`.
Content *find(Content *root, const QString &name)
{
    // Stays null if no node has the name. Otherwise the walk ends at the first match, so names
    // should be unique within a tree.
    Content *found = nullptr;
    forEachNode(root, [&](Content *node, int) {
        if (nameOf(node) != name) {
            return WalkStep::Descend;
        }
        found = node;
        return WalkStep::Stop;
    });
    return found;
}

} // namespace

void ContentEditingTest::addContentConvertsLeaf()
{
    Content node;
    // A leaf with three fields: two describe the content and should go with it, while Subject
    // describes the message and should stay.
    node.setContent("Subject: s\nContent-Type: text/plain\n"
                    "Content-Transfer-Encoding: quoted-printable\n\nold=20body\n");
    node.parse();
    Content *x = named(QStringLiteral("x"));
    // With false the new node goes to the end, behind the child made from the leaf's own content.
    node.addContent(x, false);
    QCOMPARE(node.contentType()->mimeType(), QByteArray("multipart/mixed"));
    // The boundary is generated during the conversion, so just its beginning can be checked.
    QVERIFY(node.contentType()->boundary().startsWith("nextPart"));
    QCOMPARE(node.contentType()->category(), Headers::CategoryMultipart);
    // The quoted-printable encoding has moved down with the body it describes, and the container
    // is given 7bit instead.
    QCOMPARE(node.contentTransferEncoding()->encoding(), Headers::Encoding7Bit);
    QVERIFY(node.body().isEmpty());
    QVERIFY(node.headerByType("Subject"));
    const QVector<Content *> children = node.contents();
    QCOMPARE(children.size(), 2);
    // The body is moved as it stands, still encoded: "=20" would be turned into a space if it had
    // been decoded. That is why the encoding field has to move along, as checked below.
    QCOMPARE(children.at(0)->body(), QByteArray("old=20body\n"));
    QCOMPARE(children.at(0)->contentType()->mimeType(), QByteArray("text/plain"));
    QCOMPARE(children.at(0)->contentType()->category(), Headers::CategoryMixedChild);
    QCOMPARE(children.at(0)->contentTransferEncoding()->encoding(),
             Headers::EncodingQuotedPrintable);
    QVERIFY(!children.at(0)->headerByType("Subject"));
    QCOMPARE(children.at(1), x);
    QCOMPARE(x->parent(), &node);
}

void ContentEditingTest::addContent_data()
{
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<bool>("atFront");
    QTest::addColumn<QString>("result");
    QTest::newRow("at front of a container") << QStringList{"a", "b"} << true
                                             << QStringLiteral("r(x,a,b)");
    QTest::newRow("at end of a container") << QStringList{"a", "b"} << false
                                           << QStringLiteral("r(a,b,x)");
    // A multipart type without children yet: no first child is made.
    QTest::newRow("empty multipart") << QStringList{} << false << QStringLiteral("r(x)");
}

void ContentEditingTest::addContent()
{
    QFETCH(QStringList, children);
    QFETCH(bool, atFront);
    QFETCH(QString, result);
    // The pointer owns the whole tree, including x once it has been added.
    QScopedPointer<Content> root(container(QStringLiteral("r"), children));
    root->addContent(named(QStringLiteral("x")), atFront);
    QCOMPARE(shape(root.data()), result);
}

void ContentEditingTest::removeContent_data()
{
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("deleteChild");
    QTest::addColumn<QString>("result");
    // The root's own body. It is empty as long as the root is a container, and holds the
    // survivor's text after a collapse.
    QTest::addColumn<QByteArray>("body");
    // The survivor merges into the parent: its fields and body; it goes.
    QTest::newRow("one of two, kept") << QStringList{"a", "b"} << QStringLiteral("b") << false
                                      << QStringLiteral("a") << QByteArray("a-body\n");
    QTest::newRow("one of two, deleted") << QStringList{"a", "b"} << QStringLiteral("a") << true
                                         << QStringLiteral("b") << QByteArray("b-body\n");
    // Two children are left, so there is no collapse and the container keeps its name and empty
    // body.
    QTest::newRow("one of three") << QStringList{"a", "b", "c"} << QStringLiteral("b") << true
                                  << QStringLiteral("r(a,c)") << QByteArray();
    // With no survivor there is nothing to merge: the container stays, without children.
    QTest::newRow("only child") << QStringList{"a"} << QStringLiteral("a") << true
                                << QStringLiteral("r") << QByteArray();
    // The empty name makes the test pass a node from outside the tree. It must be ignored and not
    // deleted, although deleteChild is true, because the test still owns it.
    QTest::newRow("not a child") << QStringList{"a", "b"} << QString() << true
                                 << QStringLiteral("r(a,b)") << QByteArray();
}

void ContentEditingTest::removeContent()
{
    QFETCH(QStringList, children);
    QFETCH(QString, removed);
    QFETCH(bool, deleteChild);
    QFETCH(QString, result);
    QFETCH(QByteArray, body);
    QScopedPointer<Content> root(container(QStringLiteral("r"), children));
    QScopedPointer<Content> stranger(named(QStringLiteral("s")));
    Content *child = removed.isEmpty() ? stranger.data() : find(root.data(), removed);
    root->removeContent(child, deleteChild);
    QCOMPARE(shape(root.data()), result);
    QCOMPARE(root->body(), body);
    // A child that is removed but not deleted comes back without a parent and belongs to the
    // caller.
    if (!deleteChild) {
        QCOMPARE(child->parent(), nullptr);
        delete child;
    }
}

void ContentEditingTest::collapseKeepsContainerChild()
{
    // The survivor is a container: its children, preamble and epilogue move
    // up with its headers, so nothing below it is lost.
    QScopedPointer<Content> root(container(QStringLiteral("r"), {QStringLiteral("a")}));
    Content *inner = container(QStringLiteral("i"), {QStringLiteral("c"), QStringLiteral("d")});
    inner->setPreamble("inner preamble");
    inner->setEpilogue("inner epilogue\n");
    // The root now has the children a and i, so removing a leaves i alone and starts the collapse.
    root->addContent(inner);
    root->removeContent(find(root.data(), QStringLiteral("a")), true);
    QCOMPARE(shape(root.data()), QStringLiteral("i(c,d)"));
    QCOMPARE(root->preamble(), QByteArray("inner preamble"));
    QCOMPARE(root->epilogue(), QByteArray("inner epilogue\n"));
    // The boundary comes up with i's Content-Type. It has to match the children's delimiter lines
    // when the root is written.
    QCOMPARE(root->contentType()->boundary(), QByteArray("i-boundary"));
    // These nodes were built from header objects and have no written head yet; assemble() produces
    // it before the output is searched.
    root->assemble();
    const QByteArray written = root->encodedContent(false);
    QVERIFY(written.contains("inner preamble\n--i-boundary\n"));
    QVERIFY(written.contains("c-body"));
}

void ContentEditingTest::collapseOntoUntypedChild()
{
    // Parts built with setBody alone have no "Content-Type": after the
    // collapse the node is a plain leaf, not a multipart without delimiters.
    Content root;
    // Parsing gives this root a default text/plain type, so it counts as a leaf when the first
    // child is added.
    root.setContent("Subject: s\n\n");
    root.parse();
    auto *first = new Content;
    first->setBody("first\n");
    auto *second = new Content;
    second->setBody("second\n");
    root.addContent(first);
    root.addContent(second);
    // The first addContent() turned the root's own empty content into a child, so the list is that
    // child, first, second. Taking it out leaves two children and no collapse yet.
    root.removeContent(root.contents().constFirst(), true);
    // Now first is alone, and its body moves into the root.
    root.removeContent(second, true);
    QCOMPARE(root.contents().size(), 0);
    QCOMPARE(root.body(), QByteArray("first\n"));
    // The child had no type to hand over, and the container's multipart type must not stay behind.
    // Subject is no content field, so it remains.
    QVERIFY(!root.contentType(false));
    QVERIFY(root.hasHeader("Subject"));
    root.assemble();
    QCOMPARE(root.encodedContent(false), QByteArray("Subject: s\n\nfirst\n"));
}

void ContentEditingTest::bodyStartingWithEmptyLineMoves()
{
    // A body read with an empty line at its start holds that line, and no
    // more, in whichever node the edits move it to.
    const QByteArray payload = "\nbody\n";
    Content root;
    // Three LFs meet here: one ends the last field, one is the empty line that ends the head, and
    // the third is the first byte of the body.
    root.setContent("Subject: s\nContent-Type: text/plain\n\n" + payload);
    root.parse();
    QCOMPARE(root.decodedContent(), payload);
    Content *x = named(QStringLiteral("x"));
    root.addContent(x);
    // The conversion moved the body to the first child, which must decode to the same bytes, empty
    // line included.
    QCOMPARE(root.contents().constFirst()->decodedContent(), payload);
    root.assemble();
    // Writing and reading again in a fresh node shows that the empty line also survives in the
    // bytes, not just in memory.
    Content converted;
    converted.setContent(root.encodedContent(false));
    converted.parse();
    QCOMPARE(converted.contents().size(), 2);
    QCOMPARE(converted.contents().constFirst()->decodedContent(), payload);
    // Removing x leaves the first child alone, so the body travels back up into the root.
    root.removeContent(x, true);
    QCOMPARE(root.decodedContent(), payload);
    root.assemble();
    Content collapsed;
    collapsed.setContent(root.encodedContent(false));
    collapsed.parse();
    QCOMPARE(collapsed.decodedContent(), payload);
}

void ContentEditingTest::manyMimeFieldsKeepTheirOrder()
{
    // Thousands of fields, MIME and others mixed, and one MIME name given
    // twice in different case: the new first child gets the MIME fields in
    // order, where the later of the repeated name replaces the earlier as
    // setHeader() does, and the collapse brings them back after the
    // others; a field of the child replaces the container's of that name.
    QByteArray head = "Content-Type: text/plain\nContent-Dup: first\n";
    // "Content-Dup: first" is missing from the expected list because the later field of that name
    // replaces it and stands at its own, later place.
    QStringList mime{QStringLiteral("Content-Type=text/plain")};
    QStringList others;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Two of every three fields are MIME fields: of 3000 rounds, 2000 give a "Content-X-" name
        // and 1000 an "X-Other-" name, starting with X-Other-0.
        const bool isMime = i % 3 != 0;
        const QByteArray name = (isMime ? "Content-X-" : "X-Other-") + n;
        head += name + ": v" + n + '\n';
        (isMime ? mime : others) << QString::fromLatin1(name + "=v" + n);
        // Puts the repeated name, in lower case, into the middle of the list, so its expected
        // place cannot be mistaken for the start or the end.
        if (i == 1500) {
            head += "content-dup: second\n";
            mime << QStringLiteral("content-dup=second");
        }
    }
    Content node;
    node.setHead(head);
    node.setBody("the body\n");
    node.parse();
    Content *x = named(QStringLiteral("x"));
    node.addContent(x);
    QCOMPARE(node.contents().size(), 2);
    QCOMPARE(fieldList(node.contents().at(0)->headers()), mime);
    // Just the leading part is compared: the fields that the conversion gives the container itself
    // come after the others.
    QCOMPARE(fieldList(node.headers()).mid(0, others.size()), others);

    // Differs from the container's "X-Other-0" in case, so the merge must compare names without
    // regard to it.
    auto *replacing = new Headers::Generic("x-other-0");
    replacing->from7BitString("replaced");
    node.contents().at(0)->appendHeader(replacing);
    node.removeContent(x, true);
    // The merged list is the container's other fields without the replaced X-Other-0, then the
    // child's fields in their own order, the replacement last because it was appended last.
    QVERIFY(node.contents().isEmpty());
    QCOMPARE(fieldList(node.headers()),
             others.mid(1) + mime + QStringList{QStringLiteral("x-other-0=replaced")});
    QCOMPARE(node.body(), QByteArray("the body\n"));
}

void ContentEditingTest::replaceContent()
{
    QScopedPointer<Content> root(container(QStringLiteral("r"), {"a", "b"}));
    // The new node does not take the place of the old one: a goes, and x is added at the end,
    // which gives r(b,x) and not r(x,b).
    root->replaceContent(find(root.data(), QStringLiteral("a")), named(QStringLiteral("x")));
    QCOMPARE(shape(root.data()), QStringLiteral("r(b,x)"));
    QScopedPointer<Content> stranger(named(QStringLiteral("s")));
    // Kept in a variable because the call below takes no ownership of it; the test has to delete
    // it afterwards.
    Content *y = named(QStringLiteral("y"));
    root->replaceContent(stranger.data(), y); // not a child: nothing happens
    QCOMPARE(shape(root.data()), QStringLiteral("r(b,x)"));
    delete y;
}

void ContentEditingTest::setParent_data()
{
    QTest::addColumn<QStringList>("targetChildren");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("source");
    // Without children in the target, setParent() records the pointer and lists nothing, so the
    // target's shape stays "p", yet n has left q.
    QTest::newRow("parent without children: pointer only")
        << QStringList{} << QStringLiteral("p") << QStringLiteral("q(a,b)");
    QTest::newRow("parent with children: appended")
        << QStringList{"c"} << QStringLiteral("p(c,n)") << QStringLiteral("q(a,b)");
}

void ContentEditingTest::setParent()
{
    QFETCH(QStringList, targetChildren);
    QFETCH(QString, target);
    QFETCH(QString, source);
    QScopedPointer<Content> p(container(QStringLiteral("p"), targetChildren));
    // Three children, so that two remain when n leaves; with a single one left, q would collapse
    // and its shape would be that child's.
    QScopedPointer<Content> q(container(QStringLiteral("q"), {"a", "b", "n"}));
    Content *n = find(q.data(), QStringLiteral("n"));
    n->setParent(p.data());
    QCOMPARE(n->parent(), p.data());
    QCOMPARE(shape(p.data()), target);
    QCOMPARE(shape(q.data()), source);
    // Clearing the pointer first detaches n from p, which is still alive, before n is deleted.
    if (targetChildren.isEmpty()) {
        // Not listed anywhere: the caller owns it.
        n->setParent(nullptr);
        delete n;
    }
}

void ContentEditingTest::refusedOrSafe_data()
{
    // The number selects a case in the switch of the test, and the result is the shape of the tree
    // under r afterwards. For the refused operations it equals the starting shape.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("result");
    // Tree for every row: r(a(c,d),b)
    QTest::newRow("node under itself") << 0 << QStringLiteral("r(a(c,d),b)");
    QTest::newRow("root under its grandchild") << 1 << QStringLiteral("r(a(c,d),b)");
    QTest::newRow("adding a listed child again") << 2 << QStringLiteral("r(a(c,d),b)");
    // Moving b into its sibling a would merge r into a and delete a.
    QTest::newRow("A->addContent(sibling B)") << 3 << QStringLiteral("r(a(c,d),b)");
    QTest::newRow("B->setParent(sibling A)") << 4 << QStringLiteral("r(a(c,d),b)");
    // The new child leaves the doomed subtree first.
    QTest::newRow("replaceContent(a, child of a)") << 5 << QStringLiteral("r(b,c)");
    QTest::newRow("replaceContent(a, a)") << 6 << QStringLiteral("r(a(c,d),b)");
    // b is already in the list, so it is not added a second time. It also stays a child: replacing
    // does not merge the last one into r.
    QTest::newRow("replaceContent(a, sibling b)") << 7 << QStringLiteral("r(b)");
    QTest::newRow("adding its own parent") << 8 << QStringLiteral("r(a(c,d),b)");
    QTest::newRow("adding a null child") << 9 << QStringLiteral("r(a(c,d),b)");
    QTest::newRow("setParent to the same parent") << 10 << QStringLiteral("r(a(c,d),b)");
    // c leaves a, which merges its last child d (fields included).
    QTest::newRow("moving a grandchild up") << 12 << QStringLiteral("r(d,b,c)");
    // b leaving r would delete a, which a node n(e) only records as its
    // parent (not listed): n would be left pointing at a deleted node.
    QTest::newRow("B->setParent(node recording sibling A)") << 13 << QStringLiteral("r(a(c,d),b)");
    QTest::newRow("N->addContent(sibling B of A)") << 14 << QStringLiteral("r(a(c,d),b)");
    // A listed child of a is handed to r by the collapse (r takes a's
    // fields, its name among them): b may go under it.
    QTest::newRow("B->setParent(listed child of sibling A)") << 15 << QStringLiteral("a(c,d)");
}

void ContentEditingTest::refusedOrSafe()
{
    QFETCH(int, operation);
    QFETCH(QString, result);
    QScopedPointer<Content> r(container(QStringLiteral("r"), {}));
    Content *a = container(QStringLiteral("a"), {"c", "d"});
    r->addContent(a);
    r->addContent(named(QStringLiteral("b")));
    QCOMPARE(shape(r.data()), QStringLiteral("r(a(c,d),b)"));
    Content *b = find(r.data(), QStringLiteral("b"));
    Content *c = find(r.data(), QStringLiteral("c"));
    // Declared after r and therefore destroyed before it, also when a failed comparison leaves the
    // function early.
    QScopedPointer<Content> recordedUnderA;
    switch (operation) {
    case 0:
        a->setParent(a);
        break;
    case 1:
        // c lies below r, so accepting this would make the tree a ring, in which neither a walk
        // down nor a walk up would end.
        r->setParent(c);
        break;
    case 2:
        r->addContent(a);
        break;
    case 3:
        a->addContent(b);
        break;
    case 4:
        b->setParent(a);
        break;
    case 5:
        // c lies inside the node that is to go. It must be taken out of a before a is deleted, and
        // is then appended: r(b,c).
        r->replaceContent(a, c);
        break;
    case 6:
        r->replaceContent(a, a);
        break;
    case 7:
        r->replaceContent(a, b);
        break;
    case 8:
        a->addContent(r.data());
        break;
    case 9:
        a->addContent(nullptr);
        break;
    case 10:
        a->setParent(r.data());
        break;
    case 12:
        // Taking c leaves a with d alone, so a takes d's name and content, and c is appended to r:
        // r(d,b,c).
        c->setParent(r.data());
        break;
    case 13:
    case 14:
        // The third argument records a as the parent of n without listing n there, so a cannot
        // tell n when it is deleted.
        recordedUnderA.reset(container(QStringLiteral("n"), {"e"}, a));
        if (operation == 13) {
            b->setParent(recordedUnderA.data());
        } else {
            recordedUnderA->addContent(b);
        }
        QCOMPARE(recordedUnderA->parent(), a);
        QCOMPARE(shape(recordedUnderA.data()), QStringLiteral("n(e)"));
        // Ends the link to a before n and the tree are destroyed separately.
        recordedUnderA->setParent(nullptr);
        break;
    case 15:
        // With b gone, r has a alone and takes over its name and children, so c survives under r:
        // a(c,d). c itself has no children, so b records it as parent without being listed.
        b->setParent(c);
        QCOMPARE(b->parent(), c);
        QCOMPARE(c->parent(), r.data());
        b->setParent(nullptr);
        delete b; // no longer listed anywhere
        break;
    }
    QCOMPARE(shape(r.data()), result);
    // The root must not have gained a parent, even where an operation tried to put it under one of
    // its descendants.
    QCOMPARE(r->parent(), nullptr);
}

void ContentEditingTest::content_data()
{
    QTest::addColumn<QString>("path");
    // The expected name; an empty one means that no node is found.
    QTest::addColumn<QString>("node");
    // Indexes count from 1 at each level: 2 is b, the second child of r, and .1 is c, the first
    // child of b.
    QTest::newRow("2.1") << QStringLiteral("2.1") << QStringLiteral("c");
    QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("a");
    // This and the next three rows name no node: below the first number, past the last child of r,
    // past the last child of b, and a step below a leaf.
    QTest::newRow("0") << QStringLiteral("0") << QString();
    QTest::newRow("3") << QStringLiteral("3") << QString();
    QTest::newRow("2.3") << QStringLiteral("2.3") << QString();
    QTest::newRow("1.1") << QStringLiteral("1.1") << QString();
    // An index made from an empty path is invalid and stands for the node it is asked on, here the
    // root.
    QTest::newRow("invalid") << QString() << QStringLiteral("r");
}

void ContentEditingTest::content()
{
    QFETCH(QString, path);
    QFETCH(QString, node);
    QScopedPointer<Content> r(container(QStringLiteral("r"), {"a"}));
    r->addContent(container(QStringLiteral("b"), {"c", "d"}));
    Content *found = r->content(ContentIndex(path));
    QCOMPARE(found ? nameOf(found) : QString(), node);
}

void ContentEditingTest::indexForContent()
{
    QScopedPointer<Content> r(container(QStringLiteral("r"), {"a"}));
    r->addContent(container(QStringLiteral("b"), {"c", "d"}));
    Content *b = find(r.data(), QStringLiteral("b"));
    Content *d = find(r.data(), QStringLiteral("d"));
    // The index is the path from the node asked to the one given: from r it is "2.2", from b just
    // "2". index() starts at the top of the tree. A node has no index relative to itself, and
    // neither has one that is not below it.
    QCOMPARE(r->indexForContent(d).toString(), QStringLiteral("2.2"));
    QCOMPARE(d->index().toString(), QStringLiteral("2.2"));
    QCOMPARE(b->indexForContent(d).toString(), QStringLiteral("2"));
    QVERIFY(!r->index().isValid());
    QVERIFY(!r->indexForContent(r.data()).isValid());
    QVERIFY(!b->indexForContent(find(r.data(), QStringLiteral("a"))).isValid());
    QScopedPointer<Content> stranger(named(QStringLiteral("s"), r.data()));
    QVERIFY(!r->indexForContent(stranger.data()).isValid()); // parent set, not listed
    // stranger is owned by the test and not by r, so its pointer to r is cleared before both are
    // destroyed.
    stranger->setParent(nullptr);
}

void ContentEditingTest::textContent_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("alternative")
        << QByteArray("Content-Type: multipart/alternative; boundary=b\n\n"
                      "--b\nContent-Type: text/plain\n\nplain\n"
                      "--b\nContent-Type: text/html\n\nhtml\n--b--\n")
        << QByteArray("plain");
    // The search passes over the image, goes down into the nested container and accepts HTML where
    // there is no plain text.
    QTest::newRow("nested after an image")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n"
                      "--b\nContent-Type: image/png\n\npng\n"
                      "--b\nContent-Type: multipart/alternative; boundary=c\n\n"
                      "--c\nContent-Type: text/html\n\nhtml\n--c--\n--b--\n")
        << QByteArray("html");
    // A tree without any text gives no node, which the test compares as an empty body.
    QTest::newRow("image leaf") << QByteArray("Content-Type: image/png\n\npng\n") << QByteArray();
    // The inner delimiter lines are no delimiters of the outer boundary,
    // which they begin with.
    QTest::newRow("nested boundary extends the outer one")
        << QByteArray("Content-Type: multipart/mixed; boundary=XX\n\n"
                      "--XX\nContent-Type: multipart/alternative; boundary=XXAA\n\n"
                      "--XXAA\nContent-Type: text/plain\n\nplain\n"
                      "--XXAA\nContent-Type: text/html\n\nhtml\n--XXAA--\n\n--XX--\n")
        << QByteArray("plain");
}

void ContentEditingTest::textContent()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, body);
    Content c;
    c.setContent(input);
    c.parse();
    Content *text = c.textContent();
    // The node found belongs to the tree of c, so it is read here and not deleted.
    QCOMPARE(text ? text->body() : QByteArray(), body);
}

// The tests need no GUI, so a main() with a core application is enough. The moc output is included
// because the class is declared in this source file.
QTEST_GUILESS_MAIN(ContentEditingTest)
#include "tst_content_editing.moc"
