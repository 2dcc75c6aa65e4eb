// The texts of program runs.
#include "dynamic/cgi_texts.h"

namespace dynamic::texts {

// Defines the page texts and status texts of program runs, each in an English and a Japanese
// version. The WireText constants are for answer pages and may hold HTML; the LocalText ones are
// for the status display. Some page texts end where a detail is to follow, so their trailing
// blanks and open tags matter. The header's extern declarations give these const objects external
// linkage, without which other source files could not link to them.
const WireText kScriptNotFound("Not found - can't find cgi script or executable ",
                               "見つかりません。 - CGIスクリプトまたはプログラムがありません ");
const WireText kScriptDeviceName("Bad Request - CGI path includes device name(s)\n",
                                 "不正リクエスト - CGIパスに予約デバイス名を含んでいます。\n");
const WireText kCannotCreateStdin("CGI Error - can't create stdin\n",
                                  "CGI エラー - 標準入力一時ファイルを作成できません。\n");
const WireText kCannotExec("CGI Error - can't exec CGI", "CGI エラー - CGIを実行できません ");

const WireText kCannotRenameWritten(
    "Can't rename - can't rename 1.x to stdout.x \n",
    "CGI エラー - 標準出力一時ファイル 1.x を stdout.x にリネームできません。\n");
const WireText kCannotRenameOutput("Can't rename - can't stdout.x to .cgitmp.x\n",
                                   "CGI エラー - stdout.x を .cgitmp.x にリネームできません。\n");
const WireText kCannotExecBuffered("CGI Error - can't exec CGI ", "CGI エラー - CGIを実行できません : ");
const WireText kOutputNotFound("Not found - can't find cgi output\n",
                               "CGI エラー - 標準出力一時ファイルがみつかりません。\n");
const WireText kOutputNotReadable("CGI Error - can't read cgi output\n",
                                  "CGI エラー - 標準出力一時ファイルを読むことができません。\n");
const WireText kOutputDetail("(stdout or a file named \"stdout\")",
                             "(stdout or a file named \"stdout\")");
const WireText kOutputSizeUnknown("CGI Error - can't get size of stdout",
                                  "CGI エラー - 標準出力に何も出力されていません。");
// A printf format: both languages must keep exactly one %d, matching a single int argument.
const WireText kErrorCodeDetail(" with errorcode = %d", " エラーコード = %d");
const WireText kNoOutput(
    "CGI Error - size of stdout is NULL (no output) <P><B>Error Output Message</B>:<BR>\n",
    "CGI エラー -  標準出力に何も出力されていません。<P><B>標準エラー出力の内容</B>:<BR>\n");
const WireText kNoErrorOutput("(none)", "(none)");
const WireText kImageMapNoUrl("CGI Image Map Error - can't get URL, mapfile = ",
                              "CGI イメージマップエラー - URLを取得できません。 マップファイル = ");
const WireText kContentTypeTooLong("CGI Error - can't get Content-Type but get\n",
                                   "CGI エラー - Content-Type が長すぎます。Content-Type: \n");
// PRE is left open at the end, so the program's output placed after it keeps its line breaks. That
// output has to be escaped, or its own tags would take effect in the page.
const WireText kNoContentType(
    "CGI Error - can't find Content-Type<P><B>CGI Output Message</B>: <PRE>\n",
    "CGI エラー - Content-Type ヘッダが正しくありません。<P><B>CGI 出力メッセージ</B>: <PRE>\n");
const WireText kNoBodyStart(
    "CGI Error - can't get start of body<P><B>CGI Output Message</B>: <PRE>\n",
    "CGI エラー - ヘッダとボディの区切りの空行 が見つかりません。<P><B>CGI 出力メッセージ</B>: "
    "<PRE>\n");
const WireText kInvalidStatus("CGI Error - invalid Status header<P><B>Status</B>: ",
                              "CGI エラー - Status ヘッダが正しくありません。<P><B>Status</B>: ");

const LocalText kCgiProcessing("CGI Processing...", "CGI 処理中...");
const LocalText kSsiProcessing("SSI Processing...", "SSI 処理中...");
// Half-width katakana take one byte each in code page 932: the word for process needs 5 bytes here
// against 8 in full width.
const LocalText kCreatingProcess("Creating CGI/SSI Process...", "CGI/SSI ﾌﾟﾛｾｽを起動中...");
const LocalText kWaitingForProcess("Begin Waiting for process to finish..", "ﾌﾟﾛｾｽ終了待ち..");
const LocalText kCreateProcessFailed("Failed to CreateProcess..", "ﾌﾟﾛｾｽ起動に失敗..");
const LocalText kProcessFinished("CGI/SSI Process Finished...", "CGI/SSI ﾌﾟﾛｾｽ終了...");

}  // namespace dynamic::texts
