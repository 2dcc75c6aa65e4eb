// GetOpenFileName on Qt: a file dialog with the request's title, folder, suggested name and
// filter; OFN_FILEMUSTEXIST takes only an existing file. The Windows filter "desc|pattern|..."
// becomes Qt's name filters, "desc (patterns)" with ';' between patterns turned into blanks.
// UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QStringList>
#include <string_view>

#include "platform/owl/backend.h"
#include "platform/owl/qt/backend_services.h"

class QWidget;

namespace owl::qt {

QStringList NameFilters(std::string_view filter);
// True with request.fileName set to the chosen file.
bool RunFileDialog(FileDialogRequest& request, QWidget* owner, BackendServices& services);

}  // namespace owl::qt
