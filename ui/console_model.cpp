#include "ui/console_model.h"

#include <QAbstractTextDocumentLayout>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "ui/property_helpers.h"

namespace vx {

namespace {

std::u16string_view view_of(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The positions that `text` takes in a document, which holds a carriage return and line feed
// pair as one line break.
qsizetype document_length(QStringView text)
{
    qsizetype pairs = 0;
    for (qsizetype i = text.indexOf(u"\r\n"); i >= 0; i = text.indexOf(u"\r\n", i + 2))
        ++pairs;
    return text.size() - pairs;
}

// Where the view's next piece of `text` before `end` (0, or just after a line feed) begins: at
// most ConsoleModel::view_step characters before it, at a line's start, or the whole line
// before `end` when that alone is longer.
qsizetype view_chunk_start(QStringView text, qsizetype end)
{
    const qsizetype earliest = end - ConsoleModel::view_step;
    if (earliest <= 0)
        return 0;
    const qsizetype line_feed = text.indexOf(u'\n', earliest - 1);
    if (line_feed >= 0 && line_feed + 1 < end)
        return line_feed + 1;
    return end >= 2 ? text.lastIndexOf(u'\n', end - 2) + 1 : 0;
}

void remove_front(QTextDocument& document, int positions)
{
    if (positions <= 0)
        return;
    QTextCursor cursor(&document);
    cursor.setPosition(positions, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void insert_at(QTextDocument& document, int position, const QString& text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.insertText(text);
}

void append(QTextDocument& document, const QString& text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

// One change, so the view lays out only the new text.
void replace_all(QTextDocument& document, const QString& text)
{
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
}

}  // namespace

void ConsoleModel::set_view(QQuickItem* view)
{
    if (view_ == view)
        return;
    view_ = view;
    auto* handle = view ? view->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    document_ = handle ? handle->textDocument() : nullptr;
    if (document_) {
        // The console is edited for ever: an undo history would keep every line it ever showed.
        document_->setUndoRedoEnabled(false);
        // Qt's text view turns only its visible part into glyphs when it was given a large
        // text; the console grows from nothing, so it is told so for good.
        view->setFlag(QQuickItem::ItemObservesViewport, true);
        show_in_view(0);
    }
    emit viewChanged();
}

void ConsoleModel::set_text(const QString& text)
{
    if (text_ == text)
        return;
    emit output_arriving();
    text_ = text;
    show_in_view(0);
    emit textChanged();
}

void ConsoleModel::set_scroll_trigger(int value)
{
    change_and_notify(*this, scroll_trigger_, value, &ConsoleModel::scroll_triggerChanged);
}

void ConsoleModel::set_force_scroll(bool value)
{
    change_and_notify(*this, force_scroll_, value, &ConsoleModel::force_scrollChanged);
}

bool ConsoleModel::gather(std::u16string_view text, ConsoleUnit unit, bool forces_scroll)
{
    if (text.empty())
        return false;
    const bool first = gathered_.empty();
    gathered_.add(text, unit);
    gathered_forces_scroll_ = gathered_forces_scroll_ || forces_scroll;
    return first;
}

void ConsoleModel::flush(int trigger_before, int trigger_after)
{
    if (gathered_.empty())
        return;
    if (std::exchange(gathered_forces_scroll_, false))
        set_force_scroll(true);
    set_scroll_trigger(trigger_before);
    const auto change = gathered_.take_edit(view_of(text_));
    edit(static_cast<qsizetype>(change.drop),
         QString::fromUtf16(change.appended.data(), static_cast<qsizetype>(change.appended.size())));
    set_scroll_trigger(trigger_after);
}

void ConsoleModel::edit(qsizetype drop, const QString& appended)
{
    drop = std::clamp<qsizetype>(drop, 0, text_.size());
    if (drop == 0 && appended.isEmpty())
        return;
    emit output_arriving();
    const QStringView old(text_);
    // What the view loses at its start: the dropped lines that it shows.
    int removed = 0;
    if (drop > view_from_) {
        removed = static_cast<int>(document_length(old.sliced(view_from_, drop - view_from_)));
        view_from_ = 0;
    } else {
        view_from_ -= drop;
    }
    // A carriage return at the end and a line feed at the start of the new text make one line
    // break in a document that holds them together.
    const QStringView kept = old.sliced(drop);
    const bool joins = !kept.isEmpty() && kept.back() == u'\r' && appended.startsWith(u'\n');
    text_.remove(0, drop);
    text_.append(appended);

    if (appended.size() <= view_step) {
        if (document_) {
            remove_front(*document_, removed);
            append(*document_, joins ? appended.sliced(1) : appended);
        }
    } else {
        // Too much to lay out at once: the view starts again from the last lines.
        show_in_view(view_chunk_start(text_, text_.size()));
    }
    emit textChanged();
}

void ConsoleModel::show_in_view(qsizetype from)
{
    view_from_ = from;
    if (document_)
        replace_all(*document_, text_.sliced(view_from_));
    if (view_from_ > 0)
        extend_view_later();
}

void ConsoleModel::extend_view_later()
{
    if (extension_posted_)
        return;
    extension_posted_ = true;
    QMetaObject::invokeMethod(this, &ConsoleModel::extend_view, Qt::QueuedConnection);
}

void ConsoleModel::extend_view()
{
    extension_posted_ = false;
    if (view_from_ <= 0 || !document_)
        return;
    const qsizetype from = view_chunk_start(text_, view_from_);
    // Older lines come in above: what is in sight stays in sight.
    const qreal height_before = document_->documentLayout()->documentSize().height();
    insert_at(*document_, 0, text_.sliced(from, view_from_ - from));
    view_from_ = from;
    emit view_shifted(document_->documentLayout()->documentSize().height() - height_before);
    if (view_from_ > 0)
        extend_view_later();
}

}  // namespace vx
