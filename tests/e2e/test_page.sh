# The page of the browser tests (sourced): write_test_page FOLDER TITLE writes index.html with its
# stylesheet, script and a 37x23 image of one colour (rgb 0,128,255) at the page's top left
# corner. Once all have loaded, the script writes "image 37x23, title rgb(12, 34, 56)" into the
# paragraph "result", which proves that the browser received and used each part.
write_test_page() {
  local www=$1 title=$2
  mkdir -p "$www"
  convert -size 37x23 'xc:rgb(0,128,255)' "$www/picture.png" || fail "convert made no PNG"
  cat >"$www/index.html" <<HTML
<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>$title</title>
<link rel="stylesheet" href="style.css">
<script src="page.js"></script>
</head>
<body>
<img id="picture" src="picture.png" alt="picture">
<h1 id="title">A page with style</h1>
<p id="result">the script did not run</p>
</body>
</html>
HTML
  cat >"$www/style.css" <<'CSS'
body { margin: 0; background: #ffffff; }
#picture { position: absolute; left: 0; top: 0; }
#title { margin-top: 40px; color: rgb(12, 34, 56); }
CSS
  cat >"$www/page.js" <<'JS'
window.addEventListener("load", function () {
  var picture = document.getElementById("picture");
  var color = getComputedStyle(document.getElementById("title")).color;
  document.getElementById("result").textContent =
    "image " + picture.naturalWidth + "x" + picture.naturalHeight + ", title " + color;
});
JS
}
