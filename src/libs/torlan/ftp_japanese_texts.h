// The Japanese texts of the FTP pages, in Shift_JIS as they go out (the library converts
// nothing at run time). Each is written byte for byte; the comment gives the text.
#pragma once

namespace torlan::ja {

// "の一覧"
inline constexpr char kIndexOf[] = "\x82\xcc\x88\xea\x97\x97";
// "親ディレクトリ"
inline constexpr char kParentFolder[] = "\x90" "e\x83" "f\x83" "B\x83\x8c\x83" "N\x83" "g\x83\x8a";
// "不正なリクエストです"
inline constexpr char kBadRequest[] =
    "\x95" "s\x90\xb3\x82\xc8\x83\x8a\x83" "N\x83" "G\x83" "X\x83" "g\x82\xc5\x82\xb7";
// "認証が必要です"
inline constexpr char kLoginRequired[] = "\x94" "F\x8f\xd8\x82\xaa\x95" "K\x97" "v\x82\xc5\x82\xb7";
// "見つかりません"
inline constexpr char kNotFound[] = "\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "FTPサーバのエラー"
inline constexpr char kServerError[] = "FTP\x83" "T\x81" "[\x83" "o\x82\xcc\x83" "G\x83\x89\x81" "[";
// "<H1>リダイレクション</H1>\nこのドキュメントは\n"
inline constexpr char kRedirectStart[] =
    "<H1>\x83\x8a\x83" "_\x83" "C\x83\x8c\x83" "N\x83" "V\x83\x87\x83\x93" "</H1>\n\x82\xb1\x82\xcc\x83"
    "h\x83" "L\x83\x85\x83\x81\x83\x93\x83" "g\x82\xcd" "\n";
// "ここ</A>にあります。<P>お使いのブラウザは自動リダイレクションをサポートしていません。<P>"
inline constexpr char kRedirectEnd[] =
    "\x82\xb1\x82\xb1" "</A>\x82\xc9\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B<P>\x82\xa8\x8e" "g\x82\xa2\x82\xcc\x83"
    "u\x83\x89\x83" "E\x83" "U\x82\xcd\x8e\xa9\x93\xae\x83\x8a\x83" "_\x83" "C\x83\x8c\x83" "N\x83"
    "V\x83\x87\x83\x93\x82\xf0\x83" "T\x83" "|\x81" "[\x83" "g\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
    "B<P>";

}  // namespace torlan::ja
