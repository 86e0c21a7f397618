#include "app/file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QPalette>
#include <QStringList>

namespace vx {

namespace {

FileDialog& current_dialog()
{
    static FileDialog dialog;
    return dialog;
}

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

void set_file_dialog(FileDialog dialog) { current_dialog() = std::move(dialog); }

Result<std::optional<std::string>> open_file_dialog(const FileDialogRequest& request)
{
    // A copy: the dialog runs an event loop of its own, in which a handler may replace it.
    const FileDialog dialog = current_dialog();
    if (!dialog)
        return std::optional<std::string>();
    return dialog(request);
}

std::unique_ptr<QFileDialog> make_qt_file_dialog(const FileDialogRequest& request,
                                                 const QPalette& palette)
{
    // No title and no preset file name; the window is a Qt Quick window, so the dialog has no
    // parent widget and is modal for the whole application.
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(),
                                                QFile::decodeName(request.start_folder.c_str()));
    dialog->setPalette(palette);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.filters.empty()) {
        QStringList filters;
        for (const auto& filter : request.filters)
            filters << qt_filter(filter);
        dialog->setNameFilters(filters);
    }
    return dialog;
}

Result<std::optional<std::string>> qt_file_dialog(const FileDialogRequest& request,
                                                   const QPalette& palette)
{
    auto dialog = make_qt_file_dialog(request, palette);
    if (dialog->exec() != QDialog::Accepted)
        return std::optional<std::string>();
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return std::optional<std::string>();
    return std::optional<std::string>(QFile::encodeName(chosen.first()).toStdString());
}

}  // namespace vx
