// The bilingual messages of the answers that are not documents.
#include "server/error_texts.h"

namespace server::texts {

// Defines the wording, in English and Japanese, of pages that carry a message instead of a
// document. The extern declarations in error_texts.h give these namespace-scope constants external
// linkage; without them each const would be private to this source. Nothing is composed here: a
// page joins a message with a detail, a URL or a method name, so blanks, dashes and quotes at the
// ends of the strings are part of how the joined text reads. A change must keep those joins in
// both languages.
const WireText kInvalidRequest("Invalid Request", "リクエストが正しくありません");
// Carries its own separator, so that after "Invalid Request" it reads "Invalid Request -- header
// not terminated". The Japanese uses full-width brackets instead and needs no blank.
const WireText kHeaderNotTerminated(" -- header not terminated", "（ヘッダの終端がありません）");
// The Japanese says more than the English: requests of HTTP/1.1 and later need the Host header.
const WireText kNoHostHeader(" -- No Host: Header",
                             "（HTTP/1.1以降のリクエストでは Host: ヘッダが必要です）");
const WireText kInvalidPath("Bad Request - Invalid path\n",
                            "不正リクエスト - パスが正しくありません\n");
const WireText kDeviceName("Bad Request - Path includes device name(s)\n",
                           "不正リクエスト - パスに予約デバイス名を含んでいます。\n");
const WireText kAuthorizationRequired(
    "Authorization required. -- Could not verify you are authorized to access the document.",
    "認証情報が必要です。 -- "
    "指定されたドキュメントへのアクセス権があることを確認できませんでした。");
// The leading blank lets it carry on from kAuthorizationRequired in either language.
const WireText kWrongCredentials(
    " Either you supplied the wrong credentials (e.g., bad password).",
    " あるいはユーザ名／パスワードが間違っています。");
const WireText kAccessNotAllowed("Your access to the document not allowed",
                                 "ドキュメントにアクセスする権限がありません。");
const WireText kPathHasDotDot("Forbidden - Path includes \"..\"\n",
                              "アクセス禁止 - パスに \"..\" を含んでいます。\n");
// Both texts end in a blank, which keeps whatever is appended apart from the last word.
const WireText kProtocolNotPassed("Server Error: doesn't pass protocol ",
                                  "サーバエラー: 指定のプロトコルは使えません ");
const WireText kCannotRespond("Server Error: Can't respond to the request",
                              "サーバエラー: 要求に応答できません");
const WireText kProxyHttpForbidden("Proxy Server Error: Protocol http forbidden",
                                   "プロクシサーバエラー: プロトコル http は使用できません");
const WireText kProxyFtpForbidden("Proxy Server Error: Protocol ftp forbidden :",
                                  "プロクシサーバエラー: ftp プロトコルは使えません。");
const WireText kProxyCannotRespond("Proxy Server Error: Can't respond to the request",
                                   "プロクシサーバエラー: 要求に応答できません");
// One wording covers a missing and an unreadable document, so the client is not told which it was.
const WireText kNotFound("Not found - file doesn't exist or is read protected\n",
                         "みつかりません - ドキュメントがないか、読み込みができません。\n");
// First half of a sentence that kCacheOnlyNotFoundDetail completes; the blank at the end keeps the
// halves apart.
const WireText kCacheOnlyNotFound("Proxy Server Cache Error: CacheOnly mode and ",
                                  "プロクシサーバエラー: キャッシュのみのモードですが ");
const WireText kCacheOnlyNotFoundDetail("the document not found in the Cache.",
                                        "ドキュメントがキャッシュにありません。");
const WireText kPutForbidden("PUT Method is forbidden for this URL",
                             "このURLにPUTメソッドは使用できません");
const WireText kDeleteForbidden("DELETE Method is forbidden for this URL",
                                "このURLにDELETEメソッドは使用できません");
const WireText kMoveForbidden("MOVE Method is forbidden for this URL",
                              "このURLにMOVEメソッドは使用できません");
const WireText kWriteProtected("Not Create/Modify - file is write protected\n",
                               "作成／更新できません - 書き込みができません\n");
const WireText kDeleteFailed("Delete Failed\n", "削除できません\n");
const WireText kMoveFailed("Move Failed\n", "リネームできません\n");
const WireText kPreconditionFailed("Precondition Failed", "条件が合致しません");
const WireText kProxyNoDns(
    "Proxy Server Error: Can't find the DNS entry for the requested server",
    "プロクシサーバエラー : 要求されたサーバのＤＮＳエントリがみつかりません。");
const WireText kProxyNoConnection(
    "Proxy Server Error: Can't make connection with the requested server",
    "プロクシサーバエラー: 要求されたサーバに接続できません。");
const WireText kProxyConnectFailed("Proxy Error: Can't process CONNECT properly",
                                   "プロクシサーバエラー: CONNECT を正常に処理できません");
// The Japanese is the same as that of kProxyCannotRespond, so only the English tells the two
// apart.
const WireText kProxyMethodNotImplemented("Proxy Error: Method Not Implemented",
                                          "プロクシサーバエラー: 要求に応答できません");
// The Japanese finishes its sentence first and ends in a label for the file name, so a URL
// appended at the end fits both languages.
const WireText kCouldNotPost("Could not POST ",
                             "このファイルにはPOSTメソッドが使えません。ファイル名：");
// The leading blank separates it from the method name put before it.
const WireText kNotApplyToResource(" Not apply to this resource\n",
                                   " はこのリソースには使えません。\n");
const WireText kMethodNotImplemented(" Not Implemented\n", " はこのサーバでは使えません。\n");
// Adjacent literals are joined with nothing between them, so the blank after "again" has to stay
// inside the quotes.
const WireText kServerBusy(
    "Server busy - The server is too busy to serve your request at the moment. Please try again "
    "later. \n",
    "サーバービシー - "
    "サーバの負荷のためリクエストに応答できません。後でアクセスし直してください。\n");
const WireText kCreatedModified("Created/Modified successfully\n", "書込みに成功しました\n");
const WireText kDeleted("Deleted successfully\n", "削除に成功しました\n");
const WireText kMoved("Moved successfully\n", "リネームに成功しました\n");
const WireText kDavError("Error", "エラー");
const WireText kRedirectStart("<H1>Redirection</H1>\nThis document can be found\n",
                              "<H1>リダイレクション</H1>\nこのドキュメントは\n");
// Opens with the quote and bracket that close the HREF attribute left open before the target. The
// link word is "elsewhere." in English and the word for "here" in Japanese, where the sentence
// goes on after the link.
const WireText kRedirectEnd("\">elsewhere.</A><P>", "\">ここ</A>にあります。<P>");
const WireText kRedirectDetail(
    "You see this Message because your browser doesn't support automatic redirection handling.<P>",
    "お使いのブラウザは自動リダイレクションをサポートしていません。<P>");

}  // namespace server::texts
