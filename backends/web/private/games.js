// SPDX-License-Identifier: MIT
// Your games: the page keeps the last games played in this browser in IndexedDB (each game's recording as the
// program made it, its rounds as the program told them, when it was played and, once submitted, its entry on
// the board), lists them (watch, save, submit) and shows your best across them in the bar. Loaded after
// page.js (WarptrailPage) and before warptrail.js; the board's /board.js reads the same store to mark your
// entries there.
//
// The store: database "warptrail", object store "games" (key: an increasing number, so the oldest is first),
// each game {recording, rounds: [{score, skill}], played_ms, length_ms, submitted: null or {id, url, board,
// text, places: {day, week, all} or null, board_sizes, at_ms}}.

var WarptrailGames = (function() {
  'use strict';

  // How many games are kept: the oldest goes first.
  var kKeptGames = 100;
  var kDatabase = 'warptrail';
  var kStore = 'games';

  var byId = function(id) { return document.getElementById(id); };
  var page = WarptrailPage;
  var playedMs = Date.now();  // the program starts as the page loads

  // ---- The store ----

  // The database, or null where the browser keeps nothing (no IndexedDB, storage refused, a private window
  // that blocks it).
  var database = new Promise(function(resolve) {
    var request;
    try {
      request = window.indexedDB ? indexedDB.open(kDatabase, 1) : null;
    } catch (e) {
      request = null;
    }
    if (!request) return resolve(null);
    request.onupgradeneeded = function() {
      request.result.createObjectStore(kStore, {keyPath: 'key', autoIncrement: true});
    };
    request.onsuccess = function() {
      var db = request.result;
      // Another tab may open a newer layout one day: this one lets go rather than blocking it.
      db.onversionchange = function() { db.close(); };
      resolve(db.objectStoreNames.contains(kStore) ? db : null);
    };
    request.onerror = function(event) {
      event.preventDefault();
      resolve(null);
    };
    request.onblocked = function() { resolve(null); };
  });

  // Runs `work(store)` in a transaction; resolves with what work's last request gave once the transaction
  // has committed (strict: on the disk, so a tab closed right after loses nothing).
  var transact = function(mode, work) {
    return database.then(function(db) {
      if (!db) return Promise.reject(new Error('games are not kept in this browser'));
      return new Promise(function(resolve, reject) {
        var transaction = db.transaction(kStore, mode, {durability: 'strict'});
        var result;
        work(transaction.objectStore(kStore), function(value) { result = value; });
        transaction.oncomplete = function() { resolve(result); };
        transaction.onerror = transaction.onabort = function() {
          reject(transaction.error || new Error('the games could not be kept'));
        };
      });
    });
  };

  // Adds a game and drops the oldest beyond the cap, in one transaction. Resolves with the game's key.
  var keep = function(game) {
    return transact('readwrite', function(store, give) {
      store.add(game).onsuccess = function(event) { give(event.target.result); };
      store.count().onsuccess = function(event) {
        var extra = event.target.result - kKeptGames;
        if (extra <= 0) return;
        store.openCursor().onsuccess = function(next) {
          var cursor = next.target.result;
          if (!cursor || extra-- <= 0) return;
          cursor.delete();
          cursor.continue();
        };
      };
    });
  };

  // Every kept game, the newest first.
  var all = function() {
    return transact('readonly', function(store, give) {
      store.getAll().onsuccess = function(event) { give(event.target.result.reverse()); };
    });
  };

  var update = function(key, change) {
    return transact('readwrite', function(store, give) {
      store.get(key).onsuccess = function(event) {
        var game = event.target.result;
        if (!game) return;
        change(game);
        store.put(game);
        give(game);
      };
    });
  };

  // ---- A game's figures ----

  // Its length from the recording's end line ("# warptrail end: 84000 normal") in counts of its first
  // line's --count-us; null when it has none.
  var lengthOf = function(recording) {
    var end = /^# warptrail end: ([0-9]+)/m.exec(recording);
    if (!end) return null;
    var count = /^# warptrail recording:.*--count-us ([0-9]+)/.exec(recording);
    return Math.round(Number(end[1]) * (count ? Number(count[1]) : 1000) / 1000);
  };

  var bestOf = function(game) {
    var scores = (game.rounds || []).map(function(round) { return Number(round.score); }).filter(isFinite);
    return scores.length ? Math.max.apply(null, scores) : null;
  };

  var two = function(n) { return (n < 10 ? '0' : '') + n; };
  // Local time, as the player's clock shows it: 2027-01-04 20:31.
  var whenText = function(ms) {
    var date = new Date(ms);
    return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + ' ' +
        two(date.getHours()) + ':' + two(date.getMinutes());
  };
  var lengthText = function(ms) {
    if (ms === null || !isFinite(ms)) return 'length unknown';
    var seconds = Math.round(ms / 1000);
    return Math.floor(seconds / 60) + ':' + two(seconds % 60);
  };
  var factsText = function(game) {
    var rounds = (game.rounds || []).length;
    var best = bestOf(game);
    return whenText(game.played_ms) + ' \u00b7 ' + lengthText(game.length_ms) + ' \u00b7 ' + rounds +
        (rounds === 1 ? ' round' : ' rounds') + ' \u00b7 ' + (best === null ? 'no score' : 'best ' + best);
  };

  // ---- The game just played ----

  var thisGame = null;  // the key of the game this page played, once kept (a promise)

  // The program has ended: a game the player played (not a film) is kept at once.
  var gameEnded = function() {
    var wt = Module.warptrail;
    if (!wt || wt.film || page.filmPath) return;
    var recording = wt.recordingText();
    if (!/\n[0-9]/.test(recording)) return;  // no key was ever pressed: nothing was played
    var length = lengthOf(recording);
    thisGame = keep({recording: recording,
                     rounds: wt.rounds.map(function(round) { return {score: round.score, skill: round.skill}; }),
                     played_ms: playedMs, length_ms: length === null ? Date.now() - playedMs : length,
                     submitted: null});
    thisGame.then(refresh, function() {});
  };

  // What a verified answer tells of where the game stands, as the game keeps it.
  var submittedOf = function(said) {
    // The links postGame took from the answer (only paths of this site, checked there).
    var link = function(pattern) {
      var found = said.links.filter(function(pair) { return pattern.test(pair[0]); })[0];
      return found ? found[0] : null;
    };
    // The places of its ranked round then, on each board, and the boards' sizes (null when none was ranked).
    var ranked = (Array.isArray(said.answer.rounds) ? said.answer.rounds : []).filter(function(round) {
      return round && round.ranked && round.places;
    })[0];
    return {id: said.answer.id, url: link(/^\/games\//), board: link(/^\/\?/), text: said.text,
            places: ranked ? {day: ranked.places.day, week: ranked.places.week, all: ranked.places.all} : null,
            board_sizes: ranked && ranked.board_sizes ? ranked.board_sizes : null, at_ms: Date.now()};
  };

  // The bar's submit button sent the game just played: it is kept as submitted.
  var submittedThisGame = function(said) {
    if (!thisGame) return;
    thisGame.then(function(key) {
      return update(key, function(game) { game.submitted = submittedOf(said); });
    }).then(refresh, function() {});
  };

  // ---- The list ----

  var kept = null;  // true, false (not kept here), or null while not known yet

  var button = function(words, label, action) {
    var element = document.createElement('button');
    element.type = 'button';
    element.textContent = words;
    element.setAttribute('aria-label', label);
    element.addEventListener('click', action);
    return element;
  };

  var showSubmitted = function(line, game) {
    var links = [];
    if (game.submitted.board) links.push([game.submitted.board, 'your place on the board']);
    if (game.submitted.url) links.push([game.submitted.url, 'the film']);
    page.showAnswer(line, 'submitted: ' + game.submitted.text, links);
  };

  var submitFromList = function(game, submit, line) {
    var name = byId('wt-games-name').value.trim();
    var problem = page.nameProblem(name);
    if (problem) {
      page.showAnswer(line, problem);
      return;
    }
    try {
      localStorage.setItem('warptrail-name', name);
    } catch (e) {
      // Not kept: the field is empty next time.
    }
    submit.disabled = true;
    page.showAnswer(line, 'submitting: the server replays the game...');
    page.postGame(game.recording, name).then(function(said) {
      if (!said.verified) {
        page.showAnswer(line, said.text);
        submit.disabled = false;
        return;
      }
      game.submitted = submittedOf(said);
      showSubmitted(line, game);
      submit.hidden = true;
      update(game.key, function(stored) { stored.submitted = game.submitted; }).then(null, function() {});
    });
  };

  var gameItem = function(game) {
    var item = document.createElement('li');
    var when = whenText(game.played_ms);
    var facts = document.createElement('p');
    facts.className = 'wt-game-facts';
    facts.textContent = factsText(game);
    var line = document.createElement('p');
    line.className = 'wt-game-board';
    line.setAttribute('role', 'status');
    if (game.submitted) showSubmitted(line, game);
    else line.textContent = 'not submitted';
    var actions = document.createElement('p');
    actions.className = 'wt-game-actions';
    actions.appendChild(button('watch', 'watch the game of ' + when, function() {
      // The program reads a recording's bytes, one character each.
      var problem = page.watchText(page.bytesText(new TextEncoder().encode(game.recording)));
      if (problem) page.showAnswer(line, problem);
    }));
    actions.appendChild(button('save', 'save the game of ' + when + ' as a recording', function() {
      page.download(new Blob([game.recording], {type: 'text/plain'}),
                    'warptrail-' + page.fileStamp(new Date(game.played_ms)) + '.rec');
    }));
    if (page.submitUrl) {
      var submit = button('submit', 'submit the game of ' + when + ' to the board', function() {
        submitFromList(game, submit, line);
      });
      submit.hidden = !!game.submitted;
      actions.appendChild(submit);
    }
    item.appendChild(facts);
    item.appendChild(line);
    item.appendChild(actions);
    return item;
  };

  // Your best across the kept games, in the bar: or that games are not kept here, said once there.
  var showBest = function(games) {
    var best = byId('wt-best');
    if (kept === false) {
      best.textContent = 'games not kept here';
      best.title = 'this browser keeps no storage for the page (a private window?): save a recording to keep a game';
      best.hidden = false;
      return;
    }
    var scores = games.map(bestOf).filter(function(score) { return score !== null; });
    best.textContent = '';
    if (scores.length) {
      // "your best: 140", "best: 140" where the bar is narrow.
      var your = document.createElement('span');
      your.className = 'wt-more';
      your.textContent = 'your ';
      best.appendChild(your);
      best.appendChild(document.createTextNode('best: ' + Math.max.apply(null, scores)));
    }
    best.title = scores.length ? 'the best score of the ' + games.length + ' games kept in this browser' : '';
    best.hidden = !scores.length;
  };

  var render = function(games) {
    var list = byId('wt-games-list');
    list.textContent = '';
    games.forEach(function(game) { list.appendChild(gameItem(game)); });
    var note = byId('wt-games-note');
    if (kept === false) {
      note.textContent = 'Games are not kept in this browser: it refuses the page storage (a private window, ' +
          'or storage blocked). Save a game\'s recording to keep it.';
    } else {
      note.textContent = (games.length ? '' : 'No games yet: a game you play to its end is kept here. ') +
          'The last ' + kKeptGames + ' games played in this browser are kept on this device (the oldest goes first).';
    }
    byId('wt-games-name-row').hidden = !page.submitUrl || !games.length;
    showBest(games);
  };

  var refresh = function() {
    return all().then(function(games) {
      kept = true;
      render(games);
      return games;
    }, function() {
      kept = false;
      render([]);
      return [];
    });
  };

  // ---- Showing the list over the game ----

  var panel = byId('wt-games');
  var toggle = byId('wt-games-button');
  var shown = function() { return !panel.hidden; };
  var show = function(open) {
    panel.hidden = !open;
    byId('wt-stage').hidden = open;
    toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (Module.warptrail) Module.warptrail.setAside(open);
    if (open) {
      var name = byId('wt-games-name');
      if (!name.value) {
        try {
          name.value = byId('wt-name').value.trim() || localStorage.getItem('warptrail-name') || '';
        } catch (e) {
          name.value = byId('wt-name').value.trim();
        }
      }
      refresh();
      byId('wt-games-title').focus();
    } else if (document.activeElement && panel.contains(document.activeElement) || document.activeElement === toggle) {
      document.activeElement.blur();  // keys go to the game again, not to a button (Space would press it)
    }
  };
  toggle.addEventListener('click', function() { show(!shown()); });
  byId('wt-games-close').addEventListener('click', function() { show(false); });
  panel.addEventListener('keydown', function(event) {
    if (event.key === 'Escape') show(false);
  });

  var told = Module.onProgramEnd;
  Module.onProgramEnd = function() {
    if (told) told();
    gameEnded();
  };
  refresh();

  return {kKeptGames: kKeptGames, keep: keep, all: all, refresh: refresh, show: show, lengthOf: lengthOf,
          submittedThisGame: submittedThisGame, thisGame: function() { return thisGame; }};
})();
