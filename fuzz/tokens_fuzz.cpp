// Fuzz target: the quoted-token scanner and the list splitter, with
// separator and quote sets of the input's choosing.  nextToken always moves
// on and hands back only separators as the skipped run; where no quote
// character is involved the token is the text up to that run; and a list
// written with each element quoted (its quote characters doubled) splits
// back into exactly those elements.
#include "fuzz/fuzzcheck.h"
#include "text/tokens.h"

#include <climits>

namespace {

// Input: one byte of layout, then the separator and quote characters (one
// byte each, read as Latin-1), then the text in UTF-8.
struct Layout
{
    QString separators;
    QString quotes;
    QString text;
    int lengthCut = 0;    // nextToken gets the text's size less this
    bool wholeLength = false;  // nextToken gets INT_MAX as the length
    bool clear = true;
};

Layout layoutOf(const uint8_t *data, size_t size)
{
    Layout layout;
    if (size == 0)
        return layout;
    const uint8_t head = data[0];
    size_t at = 1;
    const size_t separatorCount = head & 3;
    const size_t quoteCount = (head >> 2) & 3;
    for (size_t i = 0; i < separatorCount && at < size; ++i)
        layout.separators += QChar(data[at++]);
    for (size_t i = 0; i < quoteCount && at < size; ++i)
        layout.quotes += QChar(data[at++]);
    layout.lengthCut = (head >> 4) & 3;
    layout.wholeLength = head & 0x40;
    layout.clear = !(head & 0x80);
    layout.text = fuzzText(data + at, size - at);
    return layout;
}

QString scanShown(const Layout &layout, int start)
{
    return QStringLiteral("text \"%1\" from %2, separators \"%3\", quotes \"%4\"")
        .arg(layout.text)
        .arg(start)
        .arg(layout.separators, layout.quotes);
}

void checkScan(const Layout &layout)
{
    const QString &text = layout.text;
    const int length = layout.wholeLength ? INT_MAX : int(text.size()) - layout.lengthCut;
    const int end = qMin(length, int(text.size()));
    int position = 0;
    QString skipped = QStringLiteral("stale");
    for (int calls = 0; position != -1; ++calls) {
        fuzzCheck(calls <= text.size() + 1, "nextToken comes to the end",
                  [&] { return scanShown(layout, position); });
        const int start = position;
        const QString token =
            nextToken(text, length, &position, layout.separators, layout.quotes, &skipped);
        const auto shown = [&] {
            return scanShown(layout, start)
                   + QStringLiteral(" gave \"%1\" to %2, skipped \"%3\"").arg(token).arg(position).arg(skipped);
        };
        fuzzCheck(position == -1 || (position > start && position < end), "nextToken moves on inside the text",
                  shown);
        for (QChar c : skipped)
            fuzzCheck(layout.separators.contains(c), "the skipped run holds only separators", shown);
        const int consumedEnd = position == -1 ? qMax(end, start) : position;
        if (position != -1) {
            fuzzCheck(!skipped.isEmpty(), "a token ended inside the text is ended by separators", shown);
            fuzzCheck(!layout.separators.contains(text.at(position)), "the skipped run is the whole run", shown);
        }
        fuzzCheck(skipped.isEmpty() || text.mid(consumedEnd - skipped.size(), skipped.size()) == skipped,
                  "the skipped run is the text before the new position", shown);
        const QStringView consumed = QStringView(text).mid(start, consumedEnd - start);
        bool quoted = false;
        for (QChar c : consumed)
            quoted = quoted || layout.quotes.contains(c);
        if (!quoted && start >= 0 && start < end)
            fuzzCheck(token == consumed.left(consumed.size() - skipped.size()),
                      "without quotes the token is the text before the separators", shown);
        else
            fuzzCheck(token.size() <= consumed.size(), "a token is never longer than its text", shown);
    }
}

// The elements are the text's lines; each is written between the first
// quote character that is no separator, every quote character in it doubled,
// and joined by the first separator that is no quote character.
void checkRoundTrip(const Layout &layout)
{
    QChar quote;
    for (QChar c : layout.quotes)
        if (quote.isNull() && !layout.separators.contains(c))
            quote = c;
    QChar joint;
    for (QChar c : layout.separators)
        if (joint.isNull() && !layout.quotes.contains(c))
            joint = c;
    if (quote.isNull() || joint.isNull())
        return;

    const QStringList elements = layout.text.split(QLatin1Char('\n'));
    QStringList written;
    for (const QString &element : elements) {
        QString doubled;
        for (QChar c : element) {
            doubled += c;
            if (layout.quotes.contains(c))
                doubled += c;
        }
        written << quote + doubled + quote;
    }
    const QString list = written.join(joint);

    const QStringList before = {QStringLiteral("kept")};
    QStringList split = before;
    splitList(list, layout.separators, layout.quotes, &split, layout.clear);
    const QStringList expected = layout.clear ? elements : before + elements;
    fuzzCheck(split == expected, "a list of quoted elements splits back into them",
              QStringLiteral("list \"%1\", separators \"%2\", quotes \"%3\" gave [%4], not [%5]")
                  .arg(list, layout.separators, layout.quotes, split.join(QStringLiteral("|")),
                       expected.join(QStringLiteral("|"))));
}

void checkSplit(const Layout &layout)
{
    QStringList split;
    splitList(layout.text, layout.separators, layout.quotes, &split, true);
    fuzzCheck(split.size() <= layout.text.size() + 1, "a list has at most one element more than characters",
              scanShown(layout, 0));
    fuzzCheck(!layout.text.isEmpty() || split.isEmpty(), "an empty text adds nothing", scanShown(layout, 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Layout layout = layoutOf(data, size);
    checkScan(layout);
    checkSplit(layout);
    checkRoundTrip(layout);
    return 0;
}
