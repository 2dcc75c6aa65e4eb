// TFileOpenDialog: the file-open dialog over its TData record (flags OFN_*, the filter
// "desc|pattern|...", the initial folder and the file name, which holds the choice afterwards).
#pragma once

#include <string>

#include "platform/owl/window.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

class TOpenSaveDialog {
 public:
  class TData {
   public:
    // maxPath: the size of the name buffer, counting its terminating zero (Linux's PATH_MAX by
    // default, where Win32 had 260).
    explicit TData(DWORD flags = 0, const char* filter = nullptr, char* customFilter = nullptr,
                   const char* initialDir = nullptr, const char* defExt = nullptr, int maxPath = 4096,
                   int filterIndex = 0);
    void SetFilter(const char* filter) { Filter = filter ? filter : ""; }

    DWORD Flags;
    DWORD Error = 0;           // FNERR_BUFFERTOOSMALL when the choice did not fit
    std::string FileName;      // ANSI
    std::string Filter;
    std::string InitialDir;
    std::string DefExt;
    int MaxPath;
    int FilterIndex;
  };
};

class TFileOpenDialog : public TOpenSaveDialog {
 public:
  TFileOpenDialog(TWindow* parent, TData& data, TResId templateId = 0, const char* title = nullptr);

  // IDOK with the choice in the data's FileName, or IDCANCEL (FileName unchanged).
  int Execute();

 private:
  TWindow* parent_;
  TData& data_;
  std::string title_;
};
