// SPDX-License-Identifier: MIT
// The page around the program: the program's settings (Module), the film page of a game kept on the
// leaderboard server (/games/ID), and submitting a finished game's recording to that server (postGame, which
// games.js uses too). In a file of
// its own, loaded before warptrail.js: the server's Content-Security-Policy allows no inline script.
//
// What this meets in library_warptrail.js, through Module: Module.warptrail (the library's object, once the
// program has started: recordingText(), keysLine), Module.warptrailFilm (a recording to play as the film,
// one character a byte, read once as the program starts), Module.warptrailSoundNow (the gesture that allows
// sound has already happened), Module.onRoundCrashed (a round of the player's game has crashed) and
// Module.onProgramEnd (called once when the program has ended).

var Module = {
  // The program's own lines (a fatal message, a saved picture) go to the console as notes.
  print: function(text) { console.log(text); },
  printErr: function(text) { console.warn(text); },
  onAbort: function(what) {
    WarptrailPage.showStatus('the program stopped: ' + what + ' - reload to play again');
  },
  onRoundCrashed: function() { WarptrailPage.roundCrashed(); },
  onProgramEnd: function() { WarptrailPage.programEnded(); },
  preRun: [],
};

var WarptrailPage = (function() {
  'use strict';

  var byId = function(id) { return document.getElementById(id); };

  // Text from elsewhere (a server's answer, a file) shown on the page: control characters become U+FFFD.
  var printable = function(text) { return String(text).replace(/[\u0000-\u001f\u007f-\u009f]/g, '\ufffd'); };

  // The status line in place of the keys' line; an empty text brings the keys back. (The library has its
  // own for the program's lines; this one is for before the program runs and around it.)
  var showStatus = function(text) {
    var status = byId('wt-status');
    status.textContent = printable(text);
    status.hidden = text === '';
    var keys = Module.warptrail ? Module.warptrail.keysLine : byId('wt-keys');
    keys.hidden = text !== '';
  };

  if (typeof WebAssembly !== 'object') {
    byId('wt-keys').textContent = 'This browser cannot run the game (no WebAssembly).';
  }

  // Served by the leaderboard server, the page carries <meta name="warptrail-server" content="/api/games">:
  // where a finished game's recording is posted. Only a path on this site is taken.
  var submitUrl = (function() {
    var meta = document.querySelector('meta[name="warptrail-server"]');
    var url = meta ? meta.getAttribute('content') || '' : '';
    return /^\/(?![/\\])[^\s]*$/.test(url) ? url : null;
  })();

  // On the server's pages, the way to the board (and from a film, to play) beside the buttons.
  if (submitUrl) {
    var siteLinks = [['/', 'board']].concat(/^\/games\//.test(location.pathname) ? [['/play/', 'play']] : []);
    siteLinks.forEach(function(pair) {
      var link = document.createElement('a');
      link.href = pair[0];
      link.textContent = pair[1];
      link.className = 'wt-site';
      // Set through the style object: the server's policy takes no style attribute in markup.
      link.style.color = '#ccc';
      link.style.alignSelf = 'center';
      byId('wt-buttons').appendChild(link);
    });
  }

  // ---- The film page: /games/ID plays that game's recording ----

  // A recording picked or dropped on this page (kept over the reload) is played instead.
  var filmPicked = function() {
    try {
      return sessionStorage.getItem('warptrail-replay') !== null;
    } catch (e) {
      return false;
    }
  };
  var filmPath = /^\/games\/[0-9]+$/.test(location.pathname) && !filmPicked() ? location.pathname : null;

  // A recording's bytes as they are, one character each: the program reads them so (a film fetched here, a
  // file picked or dropped in library_warptrail.js).
  var bytesText = function(buffer) {
    var bytes = new Uint8Array(buffer);
    var text = '';
    for (var at = 0; at < bytes.length; at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return text;
  };

  // Starts the page afresh playing this recording (its bytes one character each) as a film: kept over the
  // reload in sessionStorage. Returns what went wrong, or '' (the page then reloads).
  var watchText = function(text) {
    try {
      sessionStorage.setItem('warptrail-replay', text);
    } catch (e) {
      return 'the recording cannot be kept for the film: ' + e.message;
    }
    location.reload();
    return '';
  };

  // A download of the blob under this file name.
  var download = function(blob, fileName) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
  };

  // A moment in local time as a file name's part: YYYYMMDD-HHMMSS.
  var fileStamp = function(date) {
    var two = function(n) { return (n < 10 ? '0' : '') + n; };
    return '' + date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '-' + two(date.getHours()) +
        two(date.getMinutes()) + two(date.getSeconds());
  };

  var fetchFilm = function() {
    return fetch(filmPath + '.txt', {credentials: 'same-origin'}).then(function(response) {
      if (!response.ok) throw new Error('the server answered ' + response.status);
      return response.arrayBuffer();
    }).then(bytesText);
  };

  // Browsers allow sound only after a gesture: the film waits for a click, a tap or a key, so it plays from
  // its start with its sound.
  var waitForGesture = function() {
    return new Promise(function(resolve) {
      var events = ['mousedown', 'touchend', 'keydown'];
      var done = function(event) {
        // The browser's keys stay the browser's, and Escape is not a gesture that allows sound.
        if (event.type === 'keydown' && (event.ctrlKey || event.altKey || event.metaKey ||
                                         /^(Escape|Tab|Shift|Control|Alt|Meta|F[0-9]+)$/.test(event.key))) {
          return;
        }
        if (event.type === 'keydown') event.preventDefault();
        events.forEach(function(type) { window.removeEventListener(type, done, true); });
        resolve();
      };
      events.forEach(function(type) { window.addEventListener(type, done, true); });
    });
  };

  var mutedByChoice = function() {
    try {
      return window.localStorage && localStorage.getItem('warptrail-muted') === '1';
    } catch (e) {
      return false;
    }
  };

  // "watch again" at a film's end starts the page afresh on it: the click was the gesture, so it plays at once.
  var kAgainKey = 'warptrail-film-again';
  var filmAgain = (function() {
    try {
      var again = sessionStorage.getItem(kAgainKey) === location.pathname;
      sessionStorage.removeItem(kAgainKey);
      return again;
    } catch (e) {
      return false;
    }
  })();

  if (filmPath) {
    // The film's text once the gesture came; null when there is no film to show (the program never starts).
    var filmReady = fetchFilm().then(function(text) {
      if (filmAgain) return text;
      showStatus(mutedByChoice() ? 'click or press a key to start the film (sound is off)' :
                                   'click or press a key to start the film with sound');
      return waitForGesture().then(function() { return text; });
    }, function(error) {
      showStatus('this game cannot be shown: ' + error.message);
      return null;
    });
    // The program waits for the film: it reads it as it starts.
    Module.preRun.push(function() {
      Module.addRunDependency('film');
      filmReady.then(function(text) {
        if (text === null) return;
        Module.warptrailFilm = text;
        Module.warptrailSoundNow = true;
        showStatus('');
        Module.removeRunDependency('film');
      });
    });
  }

  // The end of a film of the server's game: in place of "reload", the ways on: the film again, a game of
  // one's own, and the board page that holds this game's entry (its row highlighted), from the header's
  // data-board (only a path on this site is taken).
  var showFilmEnd = function() {
    showStatus('the film has ended');
    var head = byId('wt-film-head');
    var board = head ? head.getAttribute('data-board') || '/' : '/';
    if (!/^\/(?![/\\])[^\s]*$/.test(board)) board = '/';
    var controls = document.createElement('div');
    controls.id = 'wt-film-end';
    controls.setAttribute('role', 'group');
    controls.setAttribute('aria-label', 'the film has ended');
    var again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'watch again';
    // The program runs once a page: the page starts afresh on the film, which plays at once (the click is
    // the gesture its sound needs).
    again.addEventListener('click', function() {
      try {
        sessionStorage.setItem(kAgainKey, location.pathname);
      } catch (e) {
        // No storage: after the reload the film waits for a click, as when the page was opened.
      }
      location.reload();
    });
    controls.appendChild(again);
    [['/play/', 'play'], [board, 'back to the board']].forEach(function(pair) {
      var link = document.createElement('a');
      link.href = pair[0];
      link.textContent = pair[1];
      controls.appendChild(link);
    });
    byId('wt-bar').insertBefore(controls, byId('wt-buttons'));
    again.focus({preventScroll: true});
  };

  // ---- Submitting the score ----

  // 25 -> "25th".
  var ordinal = function(number) {
    var tens = number % 100;
    var suffix = tens >= 11 && tens <= 13 ? 'th' : ({1: 'st', 2: 'nd', 3: 'rd'})[number % 10] || 'th';
    return number + suffix;
  };

  // "you are 25th of 312 today, 30th of 400 this week, 57th of 1000 of all time", of the boards the answer
  // gives a place on.
  var placesText = function(places, sizes) {
    var parts = [['day', ' today'], ['week', ' this week'], ['all', ' of all time']]
        .filter(function(part) { return Number.isInteger(places[part[0]]) && places[part[0]] > 0; })
        .map(function(part) {
          var size = sizes && Number.isInteger(sizes[part[0]]) ? ' of ' + sizes[part[0]] : '';
          return ordinal(places[part[0]]) + size + part[1];
        });
    return parts.length ? 'you are ' + parts.join(', ') : '';
  };

  // "verified: 140 points, you are 3rd of 12 today, ...", a part for each finished round.
  var verifiedText = function(answer) {
    var rounds = (Array.isArray(answer.rounds) ? answer.rounds : []).filter(function(round) {
      return round && round.crash_ms !== null && round.crash_ms !== undefined;
    });
    if (!rounds.length) return 'verified, but no round was finished';
    var texts = rounds.map(function(round, index) {
      var text = (rounds.length > 1 ? 'round ' + (index + 1) + ': ' : '') + Number(round.score) + ' points';
      var places = round.ranked && round.places ? placesText(round.places, round.board_sizes) : '';
      return text + (places ? ', ' + places : ' (not ranked)');
    });
    return 'verified: ' + texts.join('; ');
  };

  // Into an element: the text, then links as [href, words] pairs.
  var showAnswer = function(element, text, links) {
    element.textContent = printable(text);
    (links || []).forEach(function(pair) {
      var link = document.createElement('a');
      link.href = pair[0];
      link.textContent = pair[1];
      element.appendChild(document.createTextNode(' \u00b7 '));
      element.appendChild(link);
    });
    element.hidden = false;
  };
  var showResult = function(text, links) { showAnswer(byId('wt-result'), text, links); };

  // The answer's words for a refusal: its "error" text, else the status; when to try again.
  var refusalText = function(response, answer) {
    var text = answer && typeof answer.error === 'string' ? answer.error : 'the server answered ' + response.status;
    var retry = response.headers.get('Retry-After');
    if (retry && /^[0-9]+$/.test(retry)) text += ' (try again in ' + retry + ' s)';
    return 'not submitted: ' + text;
  };

  // The claim tokens of the names this browser claimed, kept in localStorage by name (as the server compares
  // names, near enough: NFC, lower case). Losing them loses the names: the server keeps only their digests.
  var nameKey = function(name) { return name.normalize('NFC').toLowerCase(); };
  var claimTokens = function() {
    try {
      var kept = JSON.parse(localStorage.getItem('warptrail-claims') || '{}');
      return kept && typeof kept === 'object' ? kept : {};
    } catch (e) {
      return {};
    }
  };
  var keepClaimToken = function(name, token) {
    try {
      var kept = claimTokens();
      kept[nameKey(name)] = token;
      localStorage.setItem('warptrail-claims', JSON.stringify(kept));
    } catch (e) {
      // No storage (a private window that refuses it): the name stays claimed, its token not kept here.
    }
  };

  // Checks a name for the board: '' when it may be sent, else why not.
  var nameProblem = function(name) {
    if (Array.from(name).length > 12) return 'the name is too long: at most 12 characters';
    if (printable(name) !== name) return 'the name cannot hold control characters';
    return '';
  };

  // Posts a recording (its text as the program made it) under a name (checked, trimmed; '' for none), with
  // the name's kept claim token. Resolves with {verified, text, links, answer}: what to say of the answer,
  // the server's JSON answer when verified (its claim token kept by then).
  var postGame = function(text, name) {
    var form = new FormData();
    // A file part: its bytes go as they are (a text field's line ends would be changed to CR LF).
    form.append('recording', new Blob([text], {type: 'text/plain'}), 'warptrail.txt');
    form.append('name', name);
    var headers = {};
    var token = name ? claimTokens()[nameKey(name)] : undefined;
    if (typeof token === 'string' && /^[-_A-Za-z0-9]{43}$/.test(token)) headers.Authorization = 'Bearer ' + token;
    return fetch(submitUrl, {method: 'POST', body: form, headers: headers, credentials: 'same-origin'}).then(function(response) {
      return response.text().then(function(body) {
        var answer = null;
        try {
          answer = JSON.parse(body);
        } catch (e) {
          // Not JSON (a proxy's page): the status says enough.
        }
        if ((response.status === 201 || response.status === 200) && answer && typeof answer === 'object') {
          if (typeof answer.claim_token === 'string') keepClaimToken(name, answer.claim_token);
          var links = [];
          if (typeof answer.board === 'string' && /^\/\?[-a-z0-9=&]*#game-[0-9]+$/.test(answer.board))
            links.push([answer.board, 'your place on the board']);
          if (typeof answer.url === 'string' && /^\/games\/[0-9]+$/.test(answer.url)) links.push([answer.url, 'the film']);
          return {verified: true, text: verifiedText(answer), links: links, answer: answer};
        }
        return {verified: false, text: refusalText(response, answer), links: []};
      });
    }, function(error) {
      return {verified: false, text: 'not submitted: the server cannot be reached (' + error.message + ')', links: []};
    });
  };

  var submit = function(event) {
    event.preventDefault();
    var button = byId('wt-submit-button');
    var name = byId('wt-name').value.trim();
    var problem = nameProblem(name);
    if (problem) {
      showResult(problem);
      return;
    }
    button.disabled = true;
    showResult('submitting: the server replays the game...');
    var text = Module.warptrail.recordingText();
    postGame(text, name).then(function(said) {
      showResult(said.text, said.links);
      if (!said.verified) {
        button.disabled = false;
        return;
      }
      button.textContent = 'submitted';
      if (window.WarptrailGames) WarptrailGames.submittedThisGame(said);
    });
  };

  // Shows the submit row: the name and the button (the game is over), or only a line of text.
  var showSubmitRow = function(withButton) {
    byId('wt-submit').hidden = false;
    byId('wt-name').hidden = !withButton;
    byId('wt-submit-button').hidden = !withButton;
    byId('wt-result').hidden = withButton;
  };

  // A round has crashed, and the game goes on to "play again?": the recording is submitted once the game
  // is over (a game submitted at every crash would put its first rounds on the board again with each).
  var roundCrashed = function() {
    if (!submitUrl || filmPath) return;
    showSubmitRow(false);
    showResult('to submit your score, end the game: answer N to "play again?"');
  };

  // The program has ended: a finished game's recording may go to the server; a film of the server's own
  // game offers the ways on instead.
  var programEnded = function() {
    if (filmPath) return showFilmEnd();
    if (!submitUrl) return;
    showSubmitRow(true);
  };

  byId('wt-submit').addEventListener('submit', submit);

  return {showStatus: showStatus, printable: printable, bytesText: bytesText, roundCrashed: roundCrashed,
          programEnded: programEnded, watchText: watchText, download: download, fileStamp: fileStamp,
          submitUrl: submitUrl, filmPath: filmPath, nameProblem: nameProblem, postGame: postGame,
          showAnswer: showAnswer};
})();
