<?php
// The reference update server of the Korvan launcher: answers the launcher's query
//   GET /checknewupdates.php?version=<major>.<minor>
// with "NO" or the offer "OK~target~message~mode", and, when a private key is configured, the
// signed form "OK~target~message~mode~expiry~signature" that a launcher with a public key checks.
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
//   php checknewupdates.php presign [--path /PATH] OUTDIR VERSION...
//
// This file starts with the opening tag as its very first bytes and has no closing tag, so no
// byte-order mark or stray line break can ever become part of an answer.

declare(strict_types=1);

ini_set('display_errors', '0');
ini_set('html_errors', '0');
// The message is in the users' Windows code page, not UTF-8: no charset is claimed.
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

// One line in PHP's error log (the web server's error log unless error_log names a file).
function cnu_log(string $why): void
{
    error_log('checknewupdates.php: answered NO: ' . preg_replace('/[\x00-\x1f\x7f]/', '?', $why));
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
    // byte for byte. (The web server's own compression is its setting: see the README.)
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
            'key' => $key, 'validity' => $validity, 'hosts' => $hosts];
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

// The answer to the query for VERSION (as sent, or null) at http://HOST + TARGET.
function cnu_answer_for(array $release, $versionText, $host, $target): string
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
    $fields = ['OK', $release['target'], $release['message'], $release['mode']];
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
        throw new RuntimeException("Host $host is not among hosts");
    }
    $expiry = sprintf('%010d', time() + $release['validity']);
    if (strlen($expiry) !== 10) {
        throw new RuntimeException('config: validity_seconds reaches past the year 2286');
    }
    $key = cnu_read_key($release['key']);
    $message = cnu_signed_message(
        array_merge([CNU_CONTEXT, 'http://' . $host . $target], $fields, [$expiry]));
    if (!openssl_sign($message, $der, $key, OPENSSL_ALGO_SHA256)) {
        throw new RuntimeException('signature: openssl_sign failed');
    }
    $fields[] = $expiry;
    $fields[] = bin2hex(cnu_signature_bytes($der));
    return implode('~', $fields);
}

// The answer for this request.
function cnu_answer(): string
{
    if (cnu_parse_version($_GET['version'] ?? null) === null) {
        return 'NO';
    }
    return cnu_answer_for(cnu_read_config(cnu_config_path()), $_GET['version'],
                          $_SERVER['HTTP_HOST'] ?? null, $_SERVER['REQUEST_URI'] ?? null);
}

// FILE written whole or not at all: a web server serving it never sees half an answer.
function cnu_write_file(string $file, string $text): void
{
    $temporary = $file . '.new';
    file_put_contents($temporary, $text);
    chmod($temporary, 0644);
    rename($temporary, $file);
}

// php checknewupdates.php presign [--path PATH] OUTDIR VERSION...: OUTDIR/<host>/<version> holds
// the answer to http://<host><PATH>?version=<version> (PATH /checknewupdates.php unless given) for
// each host in the config's hosts, and OUTDIR/NO the answer to every other query. Run it again
// before validity_seconds pass.
function cnu_presign(array $args): int
{
    $path = '/checknewupdates.php';
    if (($args[0] ?? '') === '--path' && count($args) > 1) {
        $path = $args[1];
        $args = array_slice($args, 2);
    }
    if (count($args) < 2 || $path === '' || $path[0] !== '/') {
        fwrite(STDERR, "usage: php checknewupdates.php presign [--path /PATH] OUTDIR VERSION...\n");
        return 2;
    }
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
        }
        // Every answer made before any file is written: a refusal leaves the folder as it was.
        $files = [];
        foreach ($release['hosts'] as $host) {
            if (!preg_match('/\A[a-z0-9.-]+(:[0-9]+)?\z/', $host) || strpos($host, '..') !== false) {
                throw new RuntimeException("host $host is not a lower-case host name");
            }
            foreach ($args as $version) {
                $files["$host/$version"] = cnu_answer_for($release, $version, $host,
                                                          "$path?version=$version");
            }
        }
        foreach ($release['hosts'] as $host) {
            if (!is_dir("$out/$host")) {
                mkdir("$out/$host", 0755);
            }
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
