// SPDX-License-Identifier: MIT
#include "server/http/board_script.h"

namespace warptrail::server {

// Supplies a browser script that looks up locally kept games and marks their table rows. Opening a
// database that does not exist fires onupgradeneeded; aborting that transaction undoes the
// creation and makes the open fail, so control goes to onerror and the count is reported as 0.
// Otherwise the games are read in one readonly transaction, and an entry whose id is not an
// integer is skipped before the id goes into the selector: id 7 looks for tr[id="game-7"]. A row
// already marked is passed over, so two entries with the same id count it once.
const std::string& board_js() {
    // The page's store (backends/web/private/games.js): database "warptrail", object store "games", each
    // game's entry in submitted.id once it was submitted. Opened without making anything: a browser that
    // kept no game gets no empty database from the board.
    static const std::string script = R"(// SPDX-License-Identifier: MIT
// Marks the games this browser played and submitted: their rows get the class "yours" and a "yours" mark.
// Once read, <html data-yours="N"> says how many rows were marked (0 where nothing is kept).
(function() {
  'use strict';
  var done = function(count) { document.documentElement.setAttribute('data-yours', String(count)); };
  var request;
  try {
    request = window.indexedDB ? indexedDB.open('warptrail') : null;
  } catch (e) {
    request = null;
  }
  if (!request) return done(0);
  request.onupgradeneeded = function() { request.transaction.abort(); };
  request.onerror = function(event) {
    event.preventDefault();
    done(0);
  };
  request.onsuccess = function() {
    var db = request.result;
    if (!db.objectStoreNames.contains('games')) {
      db.close();
      return done(0);
    }
    db.transaction('games', 'readonly').objectStore('games').getAll().onsuccess = function(event) {
      var count = 0;
      event.target.result.forEach(function(game) {
        var id = game && game.submitted ? game.submitted.id : null;
        if (!Number.isInteger(id)) return;
        document.querySelectorAll('tr[id="game-' + id + '"]').forEach(function(row) {
          if (row.classList.contains('yours')) return;
          row.classList.add('yours');
          count++;
          var cell = row.querySelector('td.initials') || row.cells[row.cells.length - 1];
          var mark = document.createElement('em');
          mark.className = 'yours';
          mark.textContent = 'yours';
          mark.title = 'played and submitted in this browser';
          cell.appendChild(document.createTextNode(' '));
          cell.appendChild(mark);
        });
      });
      db.close();
      done(count);
    };
  };
})();
)";
    // The static string is built on the first call, thread-safely, and later calls return the same
    // object. The raw literal ends at the first parenthesis followed directly by a double quote,
    // so the script's text must not contain that pair.
    return script;
}

}  // namespace warptrail::server
