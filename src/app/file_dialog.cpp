#include "app/file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QPalette>
#include <QStringList>
#include <QWindow>

namespace vx {

namespace {

// "WebTV Build Image (*.o *.bin *.img)"
QString qt_filter(const FileFilter& filter)
{
    QStringList patterns;
    for (const auto& extension : filter.extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QString::fromStdString(filter.name) + QStringLiteral(" (") + patterns.join(' ') +
        QStringLiteral(")");
}

}  // namespace

std::unique_ptr<QFileDialog> make_qt_file_dialog(const FileDialogRequest& request)
{
    // No title and no preset file name; the window is a Qt Quick window, so the dialog has no
    // parent widget.
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(),
                                                QFile::decodeName(request.start_folder.c_str()));
    dialog->setPalette(request.palette);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.filters.empty()) {
        QStringList filters;
        for (const auto& filter : request.filters) filters << qt_filter(filter);
        dialog->setNameFilters(filters);
    }
    return dialog;
}

Result<std::optional<std::string>> qt_file_dialog(const FileDialogRequest& request)
{
    auto dialog = make_qt_file_dialog(request);
    if (!request.wait) {
        if (dialog->exec() != QDialog::Accepted) return std::optional<std::string>();
    } else {
        // Not modal in Qt's sense: Qt drops the close request of a window under a modal dialog,
        // and the launcher must still take it. The wait keeps the window from taking input.
        bool answered = false;
        QObject::connect(dialog.get(), &QDialog::finished, dialog.get(), [&] { answered = true; });
        dialog->winId();
        if (request.parent && dialog->windowHandle())
            dialog->windowHandle()->setTransientParent(request.parent);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        request.wait([&] { return answered; });
        if (!answered) {
            dialog->reject();
            return std::optional<std::string>();
        }
        // As a dialog over a parent widget does: the keyboard goes back to the window, which
        // without a window manager would otherwise be left with nothing to type into.
        dialog->hide();
        if (request.parent) request.parent->requestActivate();
        if (dialog->result() != QDialog::Accepted) return std::optional<std::string>();
    }
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return std::optional<std::string>();
    return std::optional<std::string>(QFile::encodeName(chosen.first()).toStdString());
}

}  // namespace vx
