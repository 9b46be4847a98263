<?php
// The reference update server of the Korvan launcher: answers the launcher's query
//   GET /checknewupdates.php?version=<major>.<minor>[&languages=<tag>,<tag>,...]
// with "NO" or the offer "OK~target~message~mode", and, when a private key is configured, the
// signed form "OK~target~message~mode~expiry~signature" that a launcher with a public key checks.
// A query with the user's languages gets the config's message in the first of them it has (UTF-8);
// one without gets the plain message, in the users' code page, as launchers before them expect.
// The release is described in the config file that KORVAN_CNU_CONFIG names (set by the web server
// for this script, or in its environment), else in checknewupdates.ini beside this file (see
// config.sample.ini).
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

function cnu_config_string(array $config, string $name): string
{
    $value = $config[$name] ?? null;
    if (!is_string($value)) {
        throw new RuntimeException("config: $name missing");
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

// The release this server offers, from the config file; throws when anything is missing or wrong.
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
        $config = parse_ini_file($path, false, INI_SCANNER_RAW);
    } catch (ErrorException $error) {
        throw new RuntimeException("config $path: " . $error->getMessage());
    }
    if (!is_array($config)) {
        throw new RuntimeException("config $path: malformed");
    }
    $latest = cnu_parse_version(cnu_config_string($config, 'latest_version'));
    if ($latest === null) {
        throw new RuntimeException('config: latest_version is not major.minor');
    }
    $target = cnu_config_string($config, 'target');
    $message = cnu_config_string($config, 'message');
    $mode = cnu_config_string($config, 'mode');
    // A tilde would shift the answer's fields; a control character has no place in a target.
    if ($target === '' || strpbrk($target, '~') !== false || preg_match('/[\x00-\x1f\x7f]/', $target)
        || strpbrk($message, '~') !== false) {
        throw new RuntimeException('config: target or message unusable');
    }
    // Only the two modes the launcher knows: a typo would silently turn a question into "inform".
    if ($mode !== 'MB_YESNO' && $mode !== 'INFO') {
        throw new RuntimeException('config: mode is neither MB_YESNO nor INFO');
    }
    [$messages, $default] = cnu_read_messages($config);
    $key = $config['private_key'] ?? '';
    if (!is_string($key)) {
        throw new RuntimeException('config: private_key unusable');
    }
    $validity = null;
    if ($key !== '') {
        if ($key[0] !== '/') {
            $key = dirname($path) . '/' . $key;
        }
        $text = cnu_config_string($config, 'validity_seconds');
        if (!preg_match('/\A[1-9][0-9]{0,8}\z/', $text)) {
            throw new RuntimeException('config: validity_seconds is not a positive number');
        }
        $validity = (int)$text;
    }
    $hosts = $config['hosts'] ?? '';
    if (!is_string($hosts)) {
        throw new RuntimeException('config: hosts unusable');
    }
    $hosts = preg_split('/[\s,]+/', $hosts, -1, PREG_SPLIT_NO_EMPTY);
    // Without the list, anyone could have this server sign its offer for another product's or
    // licence's query URL: a key is used only for the hosts named.
    if ($key !== '' && $hosts === []) {
        throw new RuntimeException('config: private_key is set but hosts is empty');
    }
    return ['latest' => $latest, 'target' => $target, 'message' => $message, 'mode' => $mode,
            'key' => $key, 'validity' => $validity, 'hosts' => $hosts, 'messages' => $messages,
            'default' => $default];
}

// The config's message.<tag> keys: [lower-case tag => UTF-8 message], and the tag default_language
// names (lower-case), null without any. Throws for a tag not of the launcher's form, two keys for
// one tag, a message that is not UTF-8 or holds a "~", and a default_language missing or naming
// no message: a launcher would otherwise be shown junk, or a maker's message silently never.
function cnu_read_messages(array $config): array
{
    $messages = [];
    foreach ($config as $name => $value) {
        $name = (string)$name;
        if (strncmp($name, 'message.', 8) !== 0) {
            continue;
        }
        $tag = substr($name, 8);
        if (!preg_match('/\A' . CNU_TAG . '\z/', $tag)) {
            throw new RuntimeException('config: ' . cnu_cut($name)
                                       . ' does not name a language tag');
        }
        if (isset($messages[strtolower($tag)])) {
            throw new RuntimeException("config: $name repeats the message of another key");
        }
        if (!is_string($value) || strpbrk($value, '~') !== false) {
            throw new RuntimeException("config: $name unusable");
        }
        // PCRE's UTF-8 check is strict: no overlong form, no surrogate, nothing above U+10FFFF,
        // no cut sequence; exactly what the launcher refuses.
        if (!preg_match('//u', $value)) {
            throw new RuntimeException("config: $name is not UTF-8");
        }
        $messages[strtolower($tag)] = $value;
    }
    $default = $config['default_language'] ?? null;
    if ($default === null && $messages === []) {
        return [[], null];
    }
    if (!is_string($default)) {
        throw new RuntimeException('config: default_language missing '
                                   . '(required with message.<tag>)');
    }
    if (!isset($messages[strtolower($default)])) {
        throw new RuntimeException('config: default_language ' . cnu_cut($default)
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

// The answer to the query for VERSION (as sent, or null) and the user's TAGS (null: the query
// carried none) at SCHEME://HOST + TARGET. Only a query that gets an offer reads the key and
// checks the Host: an up-to-date launcher's NO needs neither, so a broken key or an unknown Host
// changes no other answer (and is logged only where it does).
function cnu_answer_for(array $release, $versionText, ?array $tags, string $scheme, $host,
                        $target): string
{
    $version = cnu_parse_version($versionText);
    if ($version === null) {
        return 'NO';
    }
    [$major, $minor] = $version;
    [$latestMajor, $latestMinor] = $release['latest'];
    if ($major > $latestMajor || ($major === $latestMajor && $minor >= $latestMinor)) {
        return 'NO';
    }
    $message = $tags === null ? $release['message'] : cnu_pick_message($release, $tags);
    $fields = ['OK', $release['target'], $message, $release['mode']];
    if ($release['key'] === '') {
        return implode('~', $fields);
    }
    // The URL the launcher asked for, as it sent it: its Host header and its request target.
    if (!is_string($host) || $host === '' || !is_string($target) || $target === '') {
        throw new RuntimeException('no Host header or request target to sign for');
    }
    // Signed only for the hosts this release is meant for: otherwise anyone could have this
    // server sign its offer for another product's or licence's query URL.
    if (!in_array($host, $release['hosts'], true)) {
        throw new RuntimeException('Host ' . cnu_cut($host) . ' is not among hosts');
    }
    $expiry = sprintf('%010d', time() + $release['validity']);
    if (strlen($expiry) !== 10) {
        throw new RuntimeException('config: validity_seconds reaches past the year 2286');
    }
    $key = cnu_read_key($release['key']);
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
    return cnu_answer_for(cnu_read_config(cnu_config_path()), $query[0], $query[1],
                          cnu_request_scheme(), $_SERVER['HTTP_HOST'] ?? null,
                          $_SERVER['REQUEST_URI'] ?? null);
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
// parents are made where missing. Run it again before validity_seconds pass.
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
        // Every answer made before any file is written: a refusal leaves the folder as it was.
        $files = [];
        foreach ($release['hosts'] as $host) {
            if (!preg_match('/\A[a-z0-9.-]+(:[0-9]+)?\z/', $host) || strpos($host, '..') !== false) {
                throw new RuntimeException("host $host is not a lower-case host name");
            }
            foreach ($args as $version) {
                $files["$host/$version"] = cnu_answer_for($release, $version, null, $scheme,
                                                          $host, "$path?version=$version");
                foreach ($lists as $list) {
                    $files["$host/$version~$list"] = cnu_answer_for(
                        $release, $version, cnu_parse_languages($list), $scheme, $host,
                        "$path?version=$version&languages=$list");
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
