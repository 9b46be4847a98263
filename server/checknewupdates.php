<?php
// The reference update server of the Korvan launcher: answers the launcher's query
//   GET /checknewupdates.php?version=<major>.<minor>[&languages=<tag>,<tag>,...]
// with "NO" or the offer "OK~target~message~mode", and, when a private key is configured, the
// signed form "OK~target~message~mode~expiry~signature" that a launcher with a public key checks.
// A query with the user's languages gets the config's message in the first of them it has (UTF-8);
// one without gets the plain message, in the users' code page, as launchers before them expect.
// The release is described in the config file that KORVAN_CNU_CONFIG names (set by the web server
// for this script, or in its environment), else in checknewupdates.ini beside this file (see
// config.sample.ini): one release for every licence, or offers per licence and range of installed
// versions, each of which may reach its share of the queries in stages.
//
// Every failure (no or broken config, no or broken key, a malformed version, any PHP error) is
// answered "NO": a launcher then simply starts as usual. Each failure of the server's own set-up
// (config, key, hosts) also leaves one line in PHP's error log saying why, so that a maker can
// find out why offers stopped. The whole answer is built before anything is sent, and sent with
// its exact Content-Length, so that a script that dies halfway leaves no cut answer behind (a
// body cut after "...~MB_YES" would inform and open the target unasked).
//
// From the command line, the same code writes pre-signed answers for a static web server:
//   php checknewupdates.php presign [--https] [--path /PATH] [--languages LIST]...
//       OUTDIR VERSION...
//
// This file starts with the opening tag as its very first bytes and has no closing tag, so no
// byte-order mark or stray line break can ever become part of an answer.

declare(strict_types=1);

ini_set('display_errors', '0');
ini_set('html_errors', '0');
// The message is in the users' Windows code page, or UTF-8 for a query with languages, in one
// script: no charset is claimed.
ini_set('default_charset', '');
// A compressed or rewritten body no longer matches the Content-Length sent, and the launcher
// reads the body byte for byte.
ini_set('zlib.output_compression', '0');

const CNU_CONTEXT = 'korvan-cnu-answer-v1';
// The variable a host sets to name the config file, kept outside the web root.
const CNU_CONFIG_VARIABLE = 'KORVAN_CNU_CONFIG';

// Any warning or notice is a failure: turned into an exception, it ends in "NO".
set_error_handler(static function (int $severity, string $text, string $file, int $line): bool {
    throw new ErrorException($text, 0, $severity, $file, $line);
});

// A logged reason is at most this long, and a value from the request inside it (the Host) at most
// CNU_LOG_VALUE bytes: any client can send a Host of several kilobytes on every request.
const CNU_LOG_LENGTH = 400;
const CNU_LOG_VALUE = 80;

// TEXT as printable ASCII on one line: every other byte (control bytes, bytes 0x80 to 0xff, which
// some terminals read as control sequences) and the backslash as \xHH, cut to LIMIT characters
// without splitting an escape, "..." marking a cut.
function cnu_printable(string $text, int $limit): string
{
    $out = '';
    $length = strlen($text);
    for ($i = 0; $i < $length; $i++) {
        $byte = ord($text[$i]);
        $shown = ($byte >= 0x20 && $byte <= 0x7e && $byte !== 0x5c) ? $text[$i]
                                                                     : sprintf('\\x%02x', $byte);
        if (strlen($out) + strlen($shown) > $limit) {
            return $out . '...';
        }
        $out .= $shown;
    }
    return $out;
}

// A value from the request, cut to CNU_LOG_VALUE bytes for a log line.
function cnu_cut(string $value): string
{
    return strlen($value) > CNU_LOG_VALUE ? substr($value, 0, CNU_LOG_VALUE) . '...' : $value;
}

// One line in PHP's error log (the web server's error log unless error_log names a file).
function cnu_log(string $why): void
{
    error_log('checknewupdates.php: answered NO: ' . cnu_printable($why, CNU_LOG_LENGTH));
}

$cnuSent = false;

function cnu_send(string $answer): void
{
    global $cnuSent;
    if ($cnuSent) {
        return;
    }
    $cnuSent = true;
    if (headers_sent($file, $line)) {
        // Output unbuffered before this script ran (an auto_prepend_file with output_buffering
        // off, say) is already on its way: what the launcher gets is not this answer.
        cnu_log("output was sent before the answer (from $file:$line)");
        return;
    }
    // Whatever an included file or an earlier error buffered is dropped: only the answer goes.
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    header_remove();
    http_response_code(200);
    header('Content-Type: text/plain');
    header('Content-Length: ' . strlen($answer));
    // no-transform: proxies and caches on the way leave the body as it is; the launcher reads it
    // byte for byte. (The web server's own compression is its setting: see docs/reference-server.md.)
    header('Cache-Control: no-store, no-transform');
    echo $answer;
}

// "major.minor" in decimal digits, as the launcher sends it, into two integers; null otherwise.
function cnu_parse_version($text): ?array
{
    if (!is_string($text) || !preg_match('/\A([0-9]{1,10})\.([0-9]{1,10})\z/', $text, $m)) {
        return null;
    }
    return [(int)$m[1], (int)$m[2]];
}

// A language tag as the launcher sends it: 1 to 35 ASCII letters, digits and hyphens, a letter
// first. The same form names the maker's messages.
const CNU_TAG = '[A-Za-z][A-Za-z0-9-]{0,34}';
// The launcher sends at most this many.
const CNU_MAX_TAGS = 8;

// "de-AT,de" as the launcher sends it into its tags; null unless exactly that form: 1 to 8 tags,
// separated by single commas, none repeated (ignoring case), nothing escaped.
function cnu_parse_languages(string $text): ?array
{
    if (!preg_match('/\A' . CNU_TAG . '(,' . CNU_TAG . ')*\z/', $text)) {
        return null;
    }
    $tags = explode(',', $text);
    $lower = array_map('strtolower', $tags);
    if (count($tags) > CNU_MAX_TAGS || count(array_unique($lower)) !== count($lower)) {
        return null;
    }
    return $tags;
}

// The query as the request carries it, exactly "version=V" or "version=V&languages=LIST" (the
// launcher's two forms), into [version text, tags or null]; null for anything else. It is read
// raw, not through $_GET, which would take "languages[]=", a repeated or a percent-escaped name,
// or a parameter more.
function cnu_parse_query($query): ?array
{
    if (!is_string($query)
        || !preg_match('/\Aversion=([^&]*)(?:&languages=([^&]*))?\z/', $query, $m)
        || cnu_parse_version($m[1]) === null) {
        return null;
    }
    if (!isset($m[2])) {
        return [$m[1], null];
    }
    $tags = cnu_parse_languages($m[2]);
    return $tags === null ? null : [$m[1], $tags];
}

function cnu_config_string(array $config, string $name, string $where = 'config: '): string
{
    $value = $config[$name] ?? null;
    if (!is_string($value)) {
        throw new RuntimeException("$where$name missing");
    }
    return $value;
}

// The config file: the one the host names, else the one beside this script.
function cnu_config_path(): string
{
    $path = $_SERVER[CNU_CONFIG_VARIABLE] ?? getenv(CNU_CONFIG_VARIABLE);
    if (is_string($path) && $path !== '') {
        return $path;
    }
    return __DIR__ . '/checknewupdates.ini';
}

// The keys an offer may hold; any other is a typo that would otherwise be silently ignored
// (a misspelt rollout_paused would leave a release running that its maker meant to stop).
const CNU_OFFER_KEYS = ['licences', 'from', 'below', 'target', 'message', 'mode',
                        'default_language', 'private_key', 'validity_seconds', 'rollout_start',
                        'rollout_days', 'rollout_first_percent', 'rollout_percent',
                        'rollout_paused'];
// The keys above the offers: how they are signed, and the test hooks.
const CNU_SHARED_KEYS = ['private_key', 'validity_seconds', 'hosts', 'test_hooks'];

// What this server offers, from the config file; throws when anything is missing or wrong.
// A config without sections is one release for every licence: latest_version and its offer to
// every lower version. A config with sections names one offer per section, each for its
// licences and its range of installed versions; no two may answer the same query, so the
// first that matches is the only one.
function cnu_read_config(string $path): array
{
    if (!file_exists($path)) {
        throw new RuntimeException("config $path: no such file");
    }
    if (!is_file($path)) {
        throw new RuntimeException("config $path: not a file");
    }
    if (!is_readable($path)) {
        throw new RuntimeException("config $path: not readable by this user");
    }
    try {
        $config = parse_ini_file($path, true, INI_SCANNER_RAW);
    } catch (ErrorException $error) {
        throw new RuntimeException("config $path: " . $error->getMessage());
    }
    if (!is_array($config)) {
        throw new RuntimeException("config $path: malformed");
    }
    $sections = array_filter($config, 'is_array');
    $shared = array_filter($config, static function ($value): bool {
        return !is_array($value);
    });
    $hosts = $shared['hosts'] ?? '';
    if (!is_string($hosts)) {
        throw new RuntimeException('config: hosts unusable');
    }
    $hosts = preg_split('/[\s,]+/', $hosts, -1, PREG_SPLIT_NO_EMPTY);
    $hooks = $shared['test_hooks'] ?? 'off';
    if ($hooks !== 'on' && $hooks !== 'off') {
        throw new RuntimeException('config: test_hooks is neither on nor off');
    }
    if ($sections === []) {
        $latest = cnu_parse_version(cnu_config_string($shared, 'latest_version'));
        if ($latest === null) {
            throw new RuntimeException('config: latest_version is not major.minor');
        }
        $offer = cnu_read_offer($shared, 'config: ', dirname($path), $hosts);
        $offer += ['name' => '', 'licences' => null, 'from' => [0, 0], 'below' => $latest,
                   'rollout' => null];
        return ['offers' => [$offer], 'hosts' => $hosts, 'hooks' => $hooks === 'on'];
    }
    foreach (array_keys($shared) as $name) {
        if (!in_array($name, CNU_SHARED_KEYS, true)) {
            throw new RuntimeException('config: ' . cnu_cut((string)$name)
                                       . ' above the offers (it belongs in an offer\'s section)');
        }
    }
    $offers = [];
    foreach ($sections as $name => $section) {
        $name = (string)$name;
        $where = 'config: offer ' . cnu_cut($name) . ': ';
        if (!preg_match('/\A[A-Za-z0-9][A-Za-z0-9._-]{0,63}\z/', $name)) {
            throw new RuntimeException($where . 'not a name of letters, digits, ".", "_" and "-"');
        }
        foreach (array_keys($section) as $key) {
            if (!in_array($key, CNU_OFFER_KEYS, true) && strncmp((string)$key, 'message.', 8) !== 0) {
                throw new RuntimeException($where . cnu_cut((string)$key) . ' is not an offer\'s key');
            }
        }
        // Signed as the shared keys say unless the offer says otherwise (private_key = "":
        // this offer unsigned).
        foreach (['private_key', 'validity_seconds'] as $key) {
            if (!array_key_exists($key, $section) && isset($shared[$key])) {
                $section[$key] = $shared[$key];
            }
        }
        $offer = cnu_read_offer($section, $where, dirname($path), $hosts);
        $offer['name'] = $name;
        $offer['licences'] = cnu_read_licences($section, $where);
        $offer['from'] = cnu_parse_version($section['from'] ?? '0.0');
        $offer['below'] = cnu_parse_version(cnu_config_string($section, 'below', $where));
        if ($offer['from'] === null || $offer['below'] === null) {
            throw new RuntimeException($where . 'from or below is not major.minor');
        }
        if (cnu_compare($offer['from'], $offer['below']) >= 0) {
            throw new RuntimeException($where . 'from ' . cnu_version_text($offer['from'])
                                       . ' is not below ' . cnu_version_text($offer['below'])
                                       . ': no version is in the range');
        }
        $offer['rollout'] = cnu_read_rollout($section, $where);
        cnu_check_reachable($offer, $hosts, $where);
        $offers[] = $offer;
    }
    cnu_check_overlaps($offers);
    return ['offers' => $offers, 'hosts' => $hosts, 'hooks' => $hooks === 'on'];
}

// One offer's answer: target, messages, mode and signing; WHERE names it in a refusal.
function cnu_read_offer(array $config, string $where, string $folder, array $hosts): array
{
    $target = cnu_config_string($config, 'target', $where);
    $message = cnu_config_string($config, 'message', $where);
    $mode = cnu_config_string($config, 'mode', $where);
    // A tilde would shift the answer's fields; a control character has no place in a target.
    if ($target === '' || strpbrk($target, '~') !== false || preg_match('/[\x00-\x1f\x7f]/', $target)
        || strpbrk($message, '~') !== false) {
        throw new RuntimeException($where . 'target or message unusable');
    }
    // Only the two modes the launcher knows: a typo would silently turn a question into "inform".
    if ($mode !== 'MB_YESNO' && $mode !== 'INFO') {
        throw new RuntimeException($where . 'mode is neither MB_YESNO nor INFO');
    }
    [$messages, $default] = cnu_read_messages($config, $where);
    $key = $config['private_key'] ?? '';
    if (!is_string($key)) {
        throw new RuntimeException($where . 'private_key unusable');
    }
    $validity = null;
    if ($key !== '') {
        if ($key[0] !== '/') {
            $key = $folder . '/' . $key;
        }
        $text = cnu_config_string($config, 'validity_seconds', $where);
        if (!preg_match('/\A[1-9][0-9]{0,8}\z/', $text)) {
            throw new RuntimeException($where . 'validity_seconds is not a positive number');
        }
        $validity = (int)$text;
    }
    // Without the list, anyone could have this server sign its offer for another product's or
    // licence's query URL: a key is used only for the hosts named.
    if ($key !== '' && $hosts === []) {
        throw new RuntimeException($where . 'private_key is set but hosts is empty');
    }
    return ['target' => $target, 'message' => $message, 'mode' => $mode, 'key' => $key,
            'validity' => $validity, 'messages' => $messages, 'default' => $default];
}

// The offer's licences, lower-case (the query host's first label, as the launcher sends it); null
// for "*", every licence.
function cnu_read_licences(array $section, string $where): ?array
{
    $text = cnu_config_string($section, 'licences', $where);
    $licences = preg_split('/[\s,]+/', strtolower($text), -1, PREG_SPLIT_NO_EMPTY);
    if ($licences === ['*']) {
        return null;
    }
    if ($licences === []) {
        throw new RuntimeException($where . 'licences is empty: the offer can never answer');
    }
    foreach ($licences as $licence) {
        if (!preg_match('/\A[a-z0-9-]{1,63}\z/', $licence)) {
            throw new RuntimeException($where . 'licence ' . cnu_cut($licence)
                                       . ' is not a host label (or "*" alone, for every licence)');
        }
    }
    return array_values(array_unique($licences));
}

// Versions A and B compared: major, then minor, as numbers.
function cnu_compare(array $a, array $b): int
{
    return $a[0] <=> $b[0] ?: $a[1] <=> $b[1];
}

function cnu_version_text(array $version): string
{
    return $version[0] . '.' . $version[1];
}

// A moment as the config writes it, 2027-03-01T09:00Z or 2027-03-01T09:00:00Z (always UTC: a
// server's time zone must not move a release), into Unix seconds; null otherwise.
function cnu_parse_moment(string $text): ?int
{
    if (!preg_match('/\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?Z\z/',
                    $text, $m)) {
        return null;
    }
    [$year, $month, $day, $hour, $minute] = array_map('intval', array_slice($m, 1, 5));
    $second = (int)($m[6] ?? 0);
    if (!checkdate($month, $day, $year) || $hour > 23 || $minute > 59 || $second > 59) {
        return null;
    }
    return gmmktime($hour, $minute, $second, $month, $day, $year);
}

// A percentage as written, 0 to 100 with at most two decimals, as a fraction; null otherwise.
function cnu_parse_percent(string $text): ?float
{
    if (!preg_match('/\A(?:100(?:\.0{1,2})?|[0-9]{1,2}(?:\.[0-9]{1,2})?)\z/', $text)) {
        return null;
    }
    return (float)$text / 100;
}

// The offer's staged rollout: null when it offers to everyone at once; else its start, length,
// first and full shares (fractions) and whether it is paused.
function cnu_read_rollout(array $section, string $where): ?array
{
    $keys = array_filter(array_keys($section), static function ($key): bool {
        return strncmp((string)$key, 'rollout_', 8) === 0;
    });
    if ($keys === []) {
        return null;
    }
    $start = cnu_parse_moment(cnu_config_string($section, 'rollout_start', $where));
    if ($start === null) {
        throw new RuntimeException($where . 'rollout_start is not a UTC time such as '
                                   . '2027-03-01T09:00Z');
    }
    $days = cnu_config_string($section, 'rollout_days', $where);
    if (!preg_match('/\A[1-9][0-9]{0,3}\z/', $days)) {
        throw new RuntimeException($where . 'rollout_days is not a number of days (1 to 9999)');
    }
    $first = cnu_parse_percent(cnu_config_string($section, 'rollout_first_percent', $where));
    $full = cnu_parse_percent($section['rollout_percent'] ?? '100');
    if ($first === null || $full === null) {
        throw new RuntimeException($where . 'rollout_first_percent or rollout_percent is not '
                                   . 'a percentage (0 to 100)');
    }
    if ($full == 0) {
        throw new RuntimeException($where . 'rollout_percent is 0: the offer can never answer');
    }
    if ($first > $full) {
        throw new RuntimeException($where . 'rollout_first_percent is above rollout_percent');
    }
    $paused = $section['rollout_paused'] ?? 'no';
    if ($paused !== 'yes' && $paused !== 'no') {
        throw new RuntimeException($where . 'rollout_paused is neither yes nor no');
    }
    return ['start' => $start, 'seconds' => (int)$days * 86400, 'first' => $first,
            'full' => $full, 'paused' => $paused === 'yes'];
}

// A signed offer is made only for a Host among hosts, and the licence is that Host's first
// label: a licence no host carries would never get this offer.
function cnu_check_reachable(array $offer, array $hosts, string $where): void
{
    if ($offer['key'] === '') {
        return;
    }
    $carried = array_map('cnu_licence_of', $hosts);
    foreach ($offer['licences'] ?? [] as $licence) {
        if (!in_array($licence, $carried, true)) {
            throw new RuntimeException($where . "licence $licence has no host among hosts, so "
                                       . 'its signed offer can never answer');
        }
    }
}

// The licence a query names: its Host's first label, lower-case.
function cnu_licence_of(string $host): string
{
    return strtolower((string)strstr($host . '.', '.', true));
}

// Two offers that share a licence and a version would hide one another: the second would never
// answer there, and which one a maker meant is not for the server to guess.
function cnu_check_overlaps(array $offers): void
{
    foreach ($offers as $i => $a) {
        foreach (array_slice($offers, $i + 1) as $b) {
            $shared = $a['licences'] === null ? $b['licences']
                : ($b['licences'] === null ? $a['licences']
                                           : array_intersect($a['licences'], $b['licences']));
            if ($shared === []) {
                continue;
            }
            $from = cnu_compare($a['from'], $b['from']) >= 0 ? $a['from'] : $b['from'];
            $below = cnu_compare($a['below'], $b['below']) <= 0 ? $a['below'] : $b['below'];
            if (cnu_compare($from, $below) < 0) {
                throw new RuntimeException(sprintf(
                    'config: offers %s and %s overlap (%s, versions %s to below %s): one would '
                    . 'hide the other', $a['name'], $b['name'],
                    $shared === null ? 'every licence' : 'licence ' . implode(', ', $shared),
                    cnu_version_text($from), cnu_version_text($below)));
            }
        }
    }
}

// The offer for a query from LICENCE (null: a query without a Host) at VERSION; null for none.
function cnu_offer_for(array $config, ?string $licence, array $version): ?array
{
    foreach ($config['offers'] as $offer) {
        if (($offer['licences'] === null || in_array($licence, $offer['licences'], true))
            && cnu_compare($version, $offer['from']) >= 0
            && cnu_compare($version, $offer['below']) < 0) {
            return $offer;
        }
    }
    return null;
}

// The share of queries OFFER answers at NOW (Unix seconds): 1 without a rollout; 0 before it
// starts and while paused; from the first share at the start, linearly, to the full share once
// its days have passed.
function cnu_share(array $offer, int $now): float
{
    $rollout = $offer['rollout'];
    if ($rollout === null) {
        return 1.0;
    }
    if ($rollout['paused'] || $now < $rollout['start']) {
        return 0.0;
    }
    $elapsed = $now - $rollout['start'];
    if ($elapsed >= $rollout['seconds']) {
        return $rollout['full'];
    }
    return $rollout['first'] + ($rollout['full'] - $rollout['first']) * $elapsed
                               / $rollout['seconds'];
}

// A draw decides each query on its own, in millionths: nothing ties a user to the outcome.
const CNU_DRAWS = 1000000;

// The config's message.<tag> keys: [lower-case tag => UTF-8 message], and the tag default_language
// names (lower-case), null without any. Throws for a tag not of the launcher's form, two keys for
// one tag, a message that is not UTF-8 or holds a "~", and a default_language missing or naming
// no message: a launcher would otherwise be shown junk, or a maker's message silently never.
function cnu_read_messages(array $config, string $where = 'config: '): array
{
    $messages = [];
    foreach ($config as $name => $value) {
        $name = (string)$name;
        if (strncmp($name, 'message.', 8) !== 0) {
            continue;
        }
        $tag = substr($name, 8);
        if (!preg_match('/\A' . CNU_TAG . '\z/', $tag)) {
            throw new RuntimeException($where . cnu_cut($name)
                                       . ' does not name a language tag');
        }
        if (isset($messages[strtolower($tag)])) {
            throw new RuntimeException("$where$name repeats the message of another key");
        }
        if (!is_string($value) || strpbrk($value, '~') !== false) {
            throw new RuntimeException("$where$name unusable");
        }
        // PCRE's UTF-8 check is strict: no overlong form, no surrogate, nothing above U+10FFFF,
        // no cut sequence; exactly what the launcher refuses.
        if (!preg_match('//u', $value)) {
            throw new RuntimeException("$where$name is not UTF-8");
        }
        $messages[strtolower($tag)] = $value;
    }
    $default = $config['default_language'] ?? null;
    if ($default === null && $messages === []) {
        return [[], null];
    }
    if (!is_string($default)) {
        throw new RuntimeException($where . 'default_language missing '
                                   . '(required with message.<tag>)');
    }
    if (!isset($messages[strtolower($default)])) {
        throw new RuntimeException($where . 'default_language ' . cnu_cut($default)
                                   . ' names no message.<tag>');
    }
    return [$messages, strtolower($default)];
}

// The message for a query with the user's TAGS, in order: for each, the maker's message for that
// tag (ignoring case), else for it with its last subtag cut off, again and again (zh-Hans-CN,
// zh-Hans, zh); the first found wins; none: default_language's. Without any message.<tag>, the
// plain message.
function cnu_pick_message(array $release, array $tags): string
{
    if ($release['messages'] === []) {
        return $release['message'];
    }
    foreach ($tags as $tag) {
        $tag = strtolower($tag);
        while (true) {
            if (isset($release['messages'][$tag])) {
                return $release['messages'][$tag];
            }
            $cut = strrpos($tag, '-');
            if ($cut === false) {
                break;
            }
            $tag = substr($tag, 0, $cut);
        }
    }
    return $release['messages'][$release['default']];
}

// The P-256 private key from its PEM file; throws unless it is exactly that.
function cnu_read_key(string $path)
{
    if (!file_exists($path)) {
        throw new RuntimeException("key $path: no such file");
    }
    if (!is_file($path)) {
        throw new RuntimeException("key $path: not a file");
    }
    if (!is_readable($path)) {
        throw new RuntimeException("key $path: not readable by this user");
    }
    $key = openssl_pkey_get_private(file_get_contents($path));
    if ($key === false) {
        throw new RuntimeException("key $path: not an unencrypted PEM private key");
    }
    $details = openssl_pkey_get_details($key);
    if (!is_array($details) || $details['type'] !== OPENSSL_KEYTYPE_EC
        || ($details['ec']['curve_name'] ?? '') !== 'prime256v1') {
        throw new RuntimeException("key $path: not a P-256 key");
    }
    return $key;
}

// The signed message: each part as its length (4 bytes, big-endian) and its bytes.
function cnu_signed_message(array $parts): string
{
    $message = '';
    foreach ($parts as $part) {
        $message .= pack('N', strlen($part)) . $part;
    }
    return $message;
}

// One DER INTEGER of an ECDSA signature at $offset, as 32 bytes big-endian; advances $offset.
function cnu_der_integer(string $der, int &$offset): string
{
    if (($der[$offset] ?? '') !== "\x02") {
        throw new RuntimeException('signature: no integer');
    }
    $length = ord($der[$offset + 1] ?? "\xff");
    $bytes = substr($der, $offset + 2, $length);
    if ($length < 1 || $length > 33 || strlen($bytes) !== $length) {
        throw new RuntimeException('signature: bad integer length');
    }
    $offset += 2 + $length;
    $bytes = ltrim($bytes, "\x00");
    if ($bytes === '' || strlen($bytes) > 32) {
        throw new RuntimeException('signature: integer out of range');
    }
    return str_pad($bytes, 32, "\x00", STR_PAD_LEFT);
}

// openssl_sign's DER SEQUENCE { r, s } into the answer's 64-byte r || s.
function cnu_signature_bytes(string $der): string
{
    if (strlen($der) < 8 || $der[0] !== "\x30" || ord($der[1]) !== strlen($der) - 2) {
        throw new RuntimeException('signature: not a short DER sequence');
    }
    $offset = 2;
    $r = cnu_der_integer($der, $offset);
    $s = cnu_der_integer($der, $offset);
    if ($offset !== strlen($der)) {
        throw new RuntimeException('signature: trailing bytes');
    }
    return $r . $s;
}

// The clock and the draw of a query: the real ones, unless the config turns the test hooks on
// (the server's tests only), which let a request fix them with X-Cnu-Test-Now (Unix seconds) and
// X-Cnu-Test-Draw (0 to 999999) or X-Cnu-Test-Seed (the draw from PHP's seeded generator). The
// hooks move the rollout's clock only: an answer's expiry always counts from the real time.
function cnu_clock(array $config): array
{
    $now = time();
    $draw = static function (): int {
        return random_int(0, CNU_DRAWS - 1);
    };
    if (!$config['hooks']) {
        return [$now, $draw];
    }
    $fixed = $_SERVER['HTTP_X_CNU_TEST_NOW'] ?? getenv('KORVAN_CNU_TEST_NOW');
    if (is_string($fixed) && preg_match('/\A[0-9]{1,10}\z/', $fixed)) {
        $now = (int)$fixed;
    }
    $value = $_SERVER['HTTP_X_CNU_TEST_DRAW'] ?? null;
    $seed = $_SERVER['HTTP_X_CNU_TEST_SEED'] ?? null;
    if (is_string($value) && preg_match('/\A[0-9]{1,6}\z/', $value)) {
        $draw = static function () use ($value): int {
            return (int)$value;
        };
    } elseif (is_string($seed) && preg_match('/\A[0-9]{1,9}\z/', $seed)) {
        $draw = static function () use ($seed): int {
            mt_srand((int)$seed);
            return mt_rand(0, CNU_DRAWS - 1);
        };
    }
    return [$now, $draw];
}

// The offer's fields for the user's TAGS (null: the query carried none).
function cnu_offer_fields(array $offer, ?array $tags): array
{
    $message = $tags === null ? $offer['message'] : cnu_pick_message($offer, $tags);
    return ['OK', $offer['target'], $message, $offer['mode']];
}

// The answer to the query for VERSION (as sent, or null) and the user's TAGS (null: the query
// carried none) at SCHEME://HOST + TARGET, at NOW, DRAW deciding a query in a rollout. Only a
// query that gets an offer reads the key and checks the Host: any other NO needs neither, so a
// broken key or an unknown Host changes no other answer (and is logged only where it does).
function cnu_answer_for(array $config, $versionText, ?array $tags, string $scheme, $host,
                        $target, int $now, callable $draw): string
{
    $version = cnu_parse_version($versionText);
    if ($version === null) {
        return 'NO';
    }
    $offer = cnu_offer_for($config, is_string($host) ? cnu_licence_of($host) : null, $version);
    if ($offer === null) {
        return 'NO';
    }
    $share = cnu_share($offer, $now);
    if ($share < 1.0 && $draw() >= $share * CNU_DRAWS) {
        return 'NO';
    }
    return cnu_signed_offer($offer, cnu_offer_fields($offer, $tags), $config['hosts'], $scheme,
                            $host, $target);
}

// FIELDS as the answer: as they are for an unsigned OFFER, else signed for SCHEME://HOST +
// TARGET with the offer's key, HOST one of HOSTS.
function cnu_signed_offer(array $offer, array $fields, array $hosts, string $scheme, $host,
                          $target): string
{
    if ($offer['key'] === '') {
        return implode('~', $fields);
    }
    // The URL the launcher asked for, as it sent it: its Host header and its request target.
    if (!is_string($host) || $host === '' || !is_string($target) || $target === '') {
        throw new RuntimeException('no Host header or request target to sign for');
    }
    // Signed only for the hosts this release is meant for: otherwise anyone could have this
    // server sign its offer for another product's or licence's query URL.
    if (!in_array($host, $hosts, true)) {
        throw new RuntimeException('Host ' . cnu_cut($host) . ' is not among hosts');
    }
    $expiry = sprintf('%010d', time() + $offer['validity']);
    if (strlen($expiry) !== 10) {
        throw new RuntimeException('config: validity_seconds reaches past the year 2286');
    }
    $key = cnu_read_key($offer['key']);
    // The target as sent holds the language list: an answer for one list fails for another.
    $signed = cnu_signed_message(
        array_merge([CNU_CONTEXT, $scheme . '://' . $host . $target], $fields, [$expiry]));
    if (!openssl_sign($signed, $der, $key, OPENSSL_ALGO_SHA256)) {
        throw new RuntimeException('signature: openssl_sign failed');
    }
    $fields[] = $expiry;
    $fields[] = bin2hex(cnu_signature_bytes($der));
    return implode('~', $fields);
}

// The scheme the request came over, as the web server tells PHP: HTTPS set to anything but
// empty or "off" over TLS (Apache's mod_ssl, nginx's fastcgi_param HTTPS, lighttpd, Caddy set
// "on"; IIS sets "off" for plain HTTP). An https launcher signs "https://...", so the scheme is
// part of what is signed.
function cnu_request_scheme(): string
{
    $https = $_SERVER['HTTPS'] ?? '';
    return is_string($https) && $https !== '' && strtolower($https) !== 'off' ? 'https' : 'http';
}

// The answer for this request. A query not of the launcher's form reads nothing; any other
// reads the config, whose failures therefore log on every such query.
function cnu_answer(): string
{
    // The query from the request target, the bytes that are signed: a host may hand PHP its
    // QUERY_STRING with escapes decoded (lighttpd's url-normalize), which would then accept a
    // "%2C" that the launcher never sends.
    $target = $_SERVER['REQUEST_URI'] ?? null;
    $query = is_string($target) ? (string)substr($target, strcspn($target, '?') + 1)
                                : ($_SERVER['QUERY_STRING'] ?? null);
    $query = cnu_parse_query($query);
    if ($query === null) {
        return 'NO';
    }
    $config = cnu_read_config(cnu_config_path());
    [$now, $draw] = cnu_clock($config);
    return cnu_answer_for($config, $query[0], $query[1], cnu_request_scheme(),
                          $_SERVER['HTTP_HOST'] ?? null, $_SERVER['REQUEST_URI'] ?? null, $now,
                          $draw);
}

// WHAT on PATH done by CALL, its failure (false, or PHP's warning) thrown with the path named.
function cnu_on_path(string $what, string $path, callable $call)
{
    try {
        $result = $call();
    } catch (ErrorException $error) {
        throw new RuntimeException("$what $path: " . preg_replace('/\A\w+\([^)]*\): /', '',
                                                                 $error->getMessage()));
    }
    if ($result === false) {
        throw new RuntimeException("$what $path: failed");
    }
    return $result;
}

// FOLDER and the folders above it that are missing, each with mode 0755 (the umask is 022 here).
function cnu_make_folders(string $folder): void
{
    if (is_dir($folder)) {
        return;
    }
    if (file_exists($folder) || is_link($folder)) {
        throw new RuntimeException("folder $folder: not a folder");
    }
    $parent = dirname($folder);
    if ($parent !== $folder) {
        cnu_make_folders($parent);
    }
    cnu_on_path('mkdir', $folder, static function () use ($folder) {
        return mkdir($folder, 0755) || is_dir($folder);
    });
}

// FILE written whole or not at all: a web server serving it never sees half an answer. The file
// beside it is created exclusively, which refuses any name already there, a link included: a
// FILE.new left by an interrupted run, or planted, is removed (a link itself, never what it
// names), never written through. A name of up to 255 bytes is a file name; FILE.new must be one
// too, so FILE's name is cut for it where it is longer than 251 (no answer's name holds ".new",
// so a cut one names no answer).
function cnu_write_file(string $file, string $text): void
{
    $temporary = dirname($file) . '/' . substr(basename($file), 0, 255 - 4) . '.new';
    if (is_link($temporary) || file_exists($temporary)) {
        cnu_on_path('remove', $temporary, static function () use ($temporary) {
            return unlink($temporary);
        });
    }
    $handle = cnu_on_path('create', $temporary, static function () use ($temporary) {
        return fopen($temporary, 'xb');
    });
    try {
        cnu_on_path('write', $temporary, static function () use ($handle, $text) {
            return fwrite($handle, $text) === strlen($text) && fflush($handle)
                && (!function_exists('fsync') || fsync($handle));
        });
    } finally {
        fclose($handle);
    }
    cnu_on_path("rename $temporary to", $file, static function () use ($temporary, $file) {
        return rename($temporary, $file);
    });
}

// php checknewupdates.php presign [--https] [--path PATH] [--languages LIST]... OUTDIR VERSION...:
// OUTDIR/<host>/<version> holds the answer to http://<host><PATH>?version=<version> (https:// with
// --https, for launchers that query over HTTPS; PATH /checknewupdates.php unless given) for each
// host in the config's hosts, OUTDIR/<host>/<version>~<LIST> the answer to the same query with
// &languages=<LIST> for each LIST given (each answer is signed for its exact list, so only the
// lists named can be served), and OUTDIR/NO the answer to every other query. OUTDIR and its
// parents are made where missing. Run it again before validity_seconds pass (and, during a
// rollout, as often as its share should grow).
//
// An offer in a staged rollout cannot be drawn by a file: its file holds NO, and the offer goes
// into FILE@<h> and FILE@<h><l> (hex digits) for the share of the 256 draws "<h><l>" it has now
// (DRAWS, round(share * 256)), that is for each draw below DRAWS: every first digit h wholly inside, and the
// second digits l of the one first digit it cuts. A host that draws two hex digits per query
// (the shipped rules) serves FILE@<h>, else FILE@<h><l>, else FILE; a host that cannot draw
// serves FILE alone, NO until the rollout reaches everyone.
function cnu_draw_files(int $draws): array
{
    if ($draws <= 0 || $draws >= 256) {
        return [];
    }
    $names = [];
    for ($h = 0; $h < intdiv($draws, 16); $h++) {
        $names[] = sprintf('@%x', $h);
    }
    for ($l = 0; $l < $draws % 16; $l++) {
        $names[] = sprintf('@%x%x', intdiv($draws, 16), $l);
    }
    return $names;
}

// Every name cnu_draw_files can give, so that a share that shrank (a pause) leaves none behind.
function cnu_every_draw_file(): array
{
    $names = [];
    for ($h = 0; $h < 16; $h++) {
        $names[] = sprintf('@%x', $h);
        for ($l = 0; $l < 16; $l++) {
            $names[] = sprintf('@%x%x', $h, $l);
        }
    }
    return $names;
}

function cnu_presign(array $args): int
{
    $path = '/checknewupdates.php';
    $scheme = 'http';
    $lists = [];
    while (true) {
        if (($args[0] ?? '') === '--https') {
            $scheme = 'https';
            $args = array_slice($args, 1);
        } elseif (($args[0] ?? '') === '--path' && count($args) > 1) {
            $path = $args[1];
            $args = array_slice($args, 2);
        } elseif (($args[0] ?? '') === '--languages' && count($args) > 1) {
            $lists[] = $args[1];
            $args = array_slice($args, 2);
        } else {
            break;
        }
    }
    if (count($args) < 2 || $path === '' || $path[0] !== '/') {
        fwrite(STDERR, "usage: php checknewupdates.php presign [--https] [--path /PATH] "
                       . "[--languages LIST]... OUTDIR VERSION...\n");
        return 2;
    }
    // Folders 0755 and files 0644 as they are created, whatever umask cron gives.
    umask(0022);
    $out = array_shift($args);
    try {
        $release = cnu_read_config(cnu_config_path());
        if ($release['hosts'] === []) {
            throw new RuntimeException('config: hosts is empty, so there is nothing to sign for');
        }
        foreach ($args as $version) {
            if (cnu_parse_version($version) === null) {
                throw new RuntimeException("version $version is not major.minor");
            }
            foreach ($lists as $list) {
                if (cnu_parse_languages($list) === null) {
                    throw new RuntimeException("languages $list is not a list the launcher sends "
                                               . '(1 to 8 tags such as de-AT, comma-separated)');
                }
                // Longer than a file name can be here (and than any real list).
                if (strlen("$version~$list") > 255) {
                    throw new RuntimeException("languages $list: $version~$list is too long for "
                                               . 'a file name');
                }
            }
        }
        [$now] = cnu_clock($release);
        // Every answer made before any file is written: a refusal leaves the folder as it was.
        $files = [];
        $stale = [];
        foreach ($release['hosts'] as $host) {
            if (!preg_match('/\A[a-z0-9.-]+(:[0-9]+)?\z/', $host) || strpos($host, '..') !== false) {
                throw new RuntimeException("host $host is not a lower-case host name");
            }
            foreach ($args as $version) {
                $offer = cnu_offer_for($release, cnu_licence_of($host),
                                       cnu_parse_version($version));
                // Of the 256 draws, how many the offer has now.
                $count = $offer === null ? 0 : (int)round(cnu_share($offer, $now) * 256);
                $draws = cnu_draw_files($count);
                foreach (array_merge([null], $lists) as $list) {
                    $file = $list === null ? "$host/$version" : "$host/$version~$list";
                    // A draw's file is its answer's name and "@<h><l>": one longer than a file
                    // name can be would fail only when written, after the others.
                    $longest = strlen(basename($file))
                               + max(array_map('strlen', array_merge([''], $draws)));
                    if ($longest > 255) {
                        throw new RuntimeException("languages $list: the draws' files of "
                                                   . "$version~$list are too long for a file name");
                    }
                    $answer = 'NO';
                    if ($count > 0) {
                        $answer = cnu_signed_offer(
                            $offer, cnu_offer_fields($offer, $list === null ? null
                                                             : cnu_parse_languages($list)),
                            $release['hosts'], $scheme, $host,
                            $list === null ? "$path?version=$version"
                                           : "$path?version=$version&languages=$list");
                    }
                    $files[$file] = $count >= 256 ? $answer : 'NO';
                    foreach ($draws as $draw) {
                        $files[$file . $draw] = $answer;
                    }
                    foreach (array_diff(cnu_every_draw_file(), $draws) as $draw) {
                        $stale[] = $file . $draw;
                    }
                }
            }
        }
        cnu_make_folders($out);
        foreach ($release['hosts'] as $host) {
            // A host's folder that is a link would take the answers (and their renames)
            // wherever it points.
            if (is_link("$out/$host")) {
                throw new RuntimeException("folder $out/$host: a symbolic link");
            }
            cnu_make_folders("$out/$host");
        }
        foreach ($files as $file => $answer) {
            cnu_write_file("$out/$file", $answer);
        }
        cnu_write_file("$out/NO", 'NO');
        // The draws the offer no longer has (it shrank, or was paused), once the new answers
        // are in place.
        foreach ($stale as $file) {
            if (is_link("$out/$file") || file_exists("$out/$file")) {
                cnu_on_path('remove', "$out/$file", static function () use ($out, $file) {
                    return unlink("$out/$file");
                });
            }
        }
    } catch (Throwable $failure) {
        fwrite(STDERR, 'presign: ' . $failure->getMessage() . "\n");
        return 1;
    }
    return 0;
}

if (PHP_SAPI === 'cli' && ($argv[1] ?? '') === 'presign') {
    exit(cnu_presign(array_slice($argv, 2)));
}

// A fatal error (out of memory, a time limit) skips the catch below; nothing has been sent then.
register_shutdown_function(static function (): void {
    global $cnuSent;
    $error = error_get_last();
    if (!$cnuSent && $error !== null) {
        cnu_log($error['message']);
    }
    cnu_send('NO');
});

try {
    $answer = cnu_answer();
} catch (Throwable $failure) {
    cnu_log($failure->getMessage());
    $answer = 'NO';
}
cnu_send($answer);
