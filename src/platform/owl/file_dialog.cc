// TFileOpenDialog over the backend's file dialog.
#include "platform/owl/file_dialog.h"

#include "platform/owl/backend.h"

TOpenSaveDialog::TData::TData(DWORD flags, const char* filter, char*, const char* initialDir,
                              const char* defExt, int maxPath, int filterIndex)
    : Flags(flags), Filter(filter ? filter : ""), InitialDir(initialDir ? initialDir : ""),
      DefExt(defExt ? defExt : ""), MaxPath(maxPath), FilterIndex(filterIndex) {}

TFileOpenDialog::TFileOpenDialog(TWindow* parent, TData& data, TResId, const char* title)
    : parent_(parent), data_(data), title_(title ? title : "") {}

int TFileOpenDialog::Execute() {
  owl::FileDialogRequest request{parent_ ? parent_->GetHandle() : nullptr, title_, data_.Filter,
                                 data_.InitialDir, data_.DefExt, data_.Flags, data_.FileName};
  data_.Error = 0;
  if (!owl::GetBackend().OpenFileDialog(request)) return IDCANCEL;
  // A name that does not fit the buffer is refused whole rather than cut into another path.
  if (static_cast<int>(request.fileName.size()) >= data_.MaxPath) {
    data_.Error = FNERR_BUFFERTOOSMALL;
    return IDCANCEL;
  }
  data_.FileName = request.fileName;
  return IDOK;
}
