# Sourced by the WebDAV client tests after program_lib.sh: dav_start [CLIENT] starts the program
# with WebDAV on, the document root $www, and one realm over all of it that lets the user
# "tester" (password "secret") write; it sets $url. stop_program dav ends it. With CLIENT, it
# skips first when that client is not installed (Debian's package of the same name has it).

dav_start() {
  [ -z "${1:-}" ] || need "apt-get install $1" "$1"
  www=$work/www
  mkdir -p "$www"
  local store=$work/hklm.reg port
  port=$(free_port)
  reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
  reg "$store" DAV /v DAV /t REG_SZ /d On
  reg "$store" ACL /ve /t REG_SZ /d On
  reg "$store" 'ACL\HTPasswd' /v Count /t REG_DWORD /d 1
  reg "$store" 'ACL\HTPasswd' /v 0 /t REG_SZ /d '*Dav:/:tester'
  reg "$store" 'ACL\Passwd' /v Count /t REG_DWORD /d 1
  # crypt("secret", "ab")
  reg "$store" 'ACL\Passwd' /v 0 /t REG_SZ /d 'tester:abNANd1rDfiNc'
  start_program dav "$store" "$port"
  url="http://127.0.0.1:$port"
}
