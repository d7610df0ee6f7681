/*
 * Takes the direction marks out of text bound for the clipboard, along two paths. Labels given to
 * makeCopyable() share one event filter, which answers the copy key and the context menu through
 * copiedText(). Other copies made by this process are caught afterwards: the clipboard reports a
 * change and cleanClipboard() rewrites the text. That rewrite is itself a change and is reported
 * again; the round ends there, because text that is already without marks is not set a second
 * time.
 */
#include "ui/CleanCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>

#include "ui/UiTexts.h"
#include "ui/Widgets.h"

namespace zelu {

namespace {

// Another program's copy is left as it is. The offscreen and minimal platforms keep a
// clipboard for this process alone and cannot say whose it is: there, it is ours.
bool holdsOurCopy(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard()) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void cleanClipboard(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool ours = holdsOurCopy(mode);
    if (!ours) return;
    const QString text = clipboard->text(mode);
    const QString clean = withoutDirectionMarks(text);
    // setText() replaces the whole clipboard entry, so a copy that also carried rich text keeps
    // only its plain text once marks are found in it.
    if (clean != text) clipboard->setText(clean, mode);
}

bool wholeTextSelected(const QLabel* label) {
    return label->hasSelectedText() && label->selectedText() == label->text();
}

void selectAll(QLabel* label) { label->setSelection(0, static_cast<int>(label->text().size())); }

class CopyKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label) return false;
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            // Accepting the ShortcutOverride makes Qt deliver the same keys as a KeyPress to the
            // label instead of firing a window shortcut. With nothing selected the press is still
            // consumed, and the clipboard keeps what it had.
            if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
            event->accept();
            if (event->type() == QEvent::KeyPress && label->hasSelectedText())
                QGuiApplication::clipboard()->setText(copiedText(label));
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            QMenu* menu = makeCopyMenu(label);
            // popup() returns at once, so nobody is left here to delete the menu; it deletes
            // itself on closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        return false;
    }
};

}  // namespace

void installCleanCopy(QApplication& app) {
    // Queued: the text is replaced once the copy that put it there has finished.
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [] { cleanClipboard(QClipboard::Clipboard); },
                     Qt::QueuedConnection);
    QObject::connect(clipboard, &QClipboard::selectionChanged, &app, [] { cleanClipboard(QClipboard::Selection); },
                     Qt::QueuedConnection);
}

QString copiedText(const QLabel* label) {
    // A clamped label that shows a shortened text, all of it selected, yields fullText(); with
    // only a part selected, it yields just that part.
    if (auto* clamped = qobject_cast<const ClampedLabel*>(label); clamped && wholeTextSelected(label))
        return withoutDirectionMarks(clamped->fullText());
    return withoutDirectionMarks(label->selectedText());
}

QMenu* makeCopyMenu(QLabel* label) {
    auto* menu = new QMenu(label);
    QAction* copy = menu->addAction(uitexts::copyText, label, [label] {
        QGuiApplication::clipboard()->setText(copiedText(label));
    });
    copy->setObjectName(QStringLiteral("copyAction"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(label->hasSelectedText());
    QAction* all = menu->addAction(uitexts::selectAllText, label, [label] { selectAll(label); });
    all->setObjectName(QStringLiteral("selectAllAction"));
    all->setShortcut(QKeySequence::SelectAll);
    // Read when the menu is built and captured by value, so the action copies this path even if
    // the label changes while the menu is open.
    const QString path = label->property(pathProperty).toString();
    if (!path.isEmpty()) {
        menu->addSeparator();
        QAction* copyPath = menu->addAction(uitexts::copyPath, label, [path] {
            QGuiApplication::clipboard()->setText(path);
        });
        copyPath->setObjectName(QStringLiteral("copyPathAction"));
    }
    return menu;
}

void makeCopyable(QLabel* label) {
    static CopyKeys* keys = nullptr;
    if (!keys) keys = new CopyKeys(qApp);
    label->installEventFilter(keys);
}

}  // namespace zelu
