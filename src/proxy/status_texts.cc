// The status texts of a proxy fetch.
#include "proxy/status_texts.h"

namespace proxy {

const shell::LocalText kConnectingStatus("Connecting Server...", "ｻｰﾊﾞに接続中...");
const shell::LocalText kWaitingStatus("Waiting for server response...", "ｻｰﾊﾞの応答待ち...");

}  // namespace proxy
