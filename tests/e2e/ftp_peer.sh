# The FTP server behind the proxy in its ftp tests (sourced after program_lib.sh and
# proxy_peers.sh):
#   start_vsftpd ANON_ROOT LOCAL   vsftpd on 127.0.0.1:ftp_port serving ANON_ROOT to anonymous
#                                  users, and local users too when LOCAL is YES; every command
#                                  it receives logged in $work/vsftpd.log
#   ftp_commands TEXT              how many logged commands are TEXT (e.g. "RETR pub/a")
#   ftp_proxy_store STORE          proxy_store (proxy_peers.sh) with ftp forwarding on (ports in
#                                  port and proxy_port, the URL in proxy)
start_vsftpd() {
  ftp_port=$(free_port)
  cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
anonymous_enable=YES
anon_root=$1
no_anon_password=YES
local_enable=$2
write_enable=NO
pam_service_name=vsftpd
seccomp_sandbox=NO
secure_chroot_dir=/var/run/vsftpd/empty
xferlog_enable=YES
log_ftp_protocol=YES
vsftpd_log_file=$work/vsftpd.log
CONF
  vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
  program_pids[vsftpd]=$!
  wait_for_port "$ftp_port"
}

ftp_commands() { grep -c "\"$1\"" "$work/vsftpd.log" || true; }

ftp_proxy_store() {
  tls_port=${tls_port:-443}
  proxy_store "$1"
  reg "$1" 'Proxy\PassFtp' /ve /t REG_SZ /d On
  proxy=http://127.0.0.1:$proxy_port
}
