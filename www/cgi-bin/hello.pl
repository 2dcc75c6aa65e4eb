# The form of index.html comes here: a POST with name=... (or a GET with ?name=...), answered with
# a page of greeting. Run by perl through the program association of ".pl".
use strict;
use warnings;

my $data = '';
if (($ENV{REQUEST_METHOD} // '') eq 'POST') {
  read(STDIN, $data, $ENV{CONTENT_LENGTH} // 0);
} else {
  $data = $ENV{QUERY_STRING} // '';
}
my %form;
for my $pair (split /[&;]/, $data) {
  my ($key, $value) = split /=/, $pair, 2;
  next unless defined $key;
  for ($key, $value) {
    $_ = '' unless defined;
    tr/+/ /;
    s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge;
  }
  $form{$key} = $value;
}
my $name = $form{name} // '';
$name = 'stranger' if $name !~ /\S/;
for ($name) { s/&/&amp;/g; s/</&lt;/g; s/>/&gt;/g; s/"/&quot;/g; }
my $when = gmtime;

print "Content-Type: text/html; charset=utf-8\n\n";
print <<"PAGE";
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Hello</title><link rel="stylesheet" href="/style.css"></head>
<body>
<h1>Hello, $name</h1>
<p>A CGI script, <code>www/cgi-bin/hello.pl</code>, answered at $when (GMT).</p>
<p><a href="/">Back</a></p>
</body>
</html>
PAGE
