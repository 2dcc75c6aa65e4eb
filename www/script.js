document.getElementById("served").textContent = "Served at " + new Date().toUTCString() + ".";
