"""Configs with offers per licence and version range, and the rows the server suite checks them
with: which query gets which offer, at which moment, for which draw.

The configs turn the test hooks on (test_hooks = "on"), so that a request fixes the server's
clock for the rollout (X-Cnu-Test-Now) and its draw (X-Cnu-Test-Draw, or X-Cnu-Test-Seed for
PHP's seeded generator); presign takes the clock from KORVAN_CNU_TEST_NOW.
"""
import calendar

DOMAIN = 'korvan.updates.korvan.example'
HOSTS = {licence: '%s.%s' % (licence, DOMAIN) for licence in ('public', 'enterprise', 'beta')}
# 2027-03-01T09:00Z, the beta offer's rollout start, and its length.
START = calendar.timegm((2027, 3, 1, 9, 0, 0))
DAYS = 7
END = START + DAYS * 86400
DRAWS = 1000000

PAID = ('https://www.korvan.example/buy/2.0/', 'Korvan 2.0 is out: upgrade now?', 'MB_YESNO')
PAID_DE = 'Korvan 2.0 ist erschienen: jetzt umsteigen?'
FREE = ('https://www.korvan.example/download/2.3/', 'Korvan 2.3 is being installed.', 'INFO')
BETA = ('https://www.korvan.example/beta/2.0/', 'Try the Korvan 2.0 beta?', 'MB_YESNO')
LTS = ('https://www.korvan.example/download/1.4.9/', 'Korvan 1.4.9 fixes a crash. Get it?',
       'MB_YESNO')


def config(shared, offers):
    """An ini text: the SHARED keys, then one section per (name, keys) of OFFERS."""
    def lines(keys):
        return ''.join('%s = "%s"\n' % (k, v) for k, v in keys.items() if v is not None)
    return lines(shared) + ''.join('\n[%s]\n%s' % (name, lines(keys)) for name, keys in offers)


def offer(answer, licences, below, **more):
    target, message, mode = answer
    return dict(dict(licences=licences, below=below, target=target, message=message, mode=mode),
                **more)


def shared(key, validity, hooks='on'):
    return dict(private_key=key, validity_seconds=validity, hosts=' '.join(HOSTS.values()),
                test_hooks=hooks)


def rules_offers():
    """A paid 2.0 for public 1.x, a free 2.3 for public and beta 2.0 to 2.2, a beta 2.0 rolled
    out to beta 1.x (unsigned: its own signing), and a fix for enterprise 1.4 only."""
    return [
        ('paid-2.0', offer(PAID, 'public', '2.0', **{'from': '1.0', 'message.en': PAID[1],
                                                    'message.de': PAID_DE,
                                                    'default_language': 'en'})),
        ('free-2.3', offer(FREE, 'public, beta', '2.3', **{'from': '2.0'})),
        ('beta-2.0', offer(BETA, 'beta', '2.0', private_key='', rollout_start='2027-03-01T09:00Z',
                           rollout_days=str(DAYS), rollout_first_percent='5',
                           **{'from': '1.0'})),
        ('enterprise-1.4', offer(LTS, 'Enterprise', '1.5', **{'from': '1.4'})),
    ]


def at(days=0, seconds=0):
    return START + days * 86400 + seconds


# (licence, version, languages or None, now, draw) -> (answer or None for NO, message, signed).
RULES_ROWS = {
    'public_below_from': ('public', '0.9', None, START, 0, None),
    'public_from_edge': ('public', '1.0', None, START, 0, (PAID, PAID[1], True)),
    'public_1_10_below_2_0': ('public', '1.10', None, START, 0, (PAID, PAID[1], True)),
    'public_last_below': ('public', '1.99', None, START, 0, (PAID, PAID[1], True)),
    'public_below_edge_next_offer': ('public', '2.0', None, START, 0, (FREE, FREE[1], True)),
    'public_last_of_second': ('public', '2.2', None, START, 0, (FREE, FREE[1], True)),
    'public_past_every_offer': ('public', '2.3', None, START, 0, None),
    'public_languages_de': ('public', '1.0', 'de-AT,de', START, 0, (PAID, PAID_DE, True)),
    'public_languages_default': ('public', '1.0', 'fr', START, 0, (PAID, PAID[1], True)),
    'languages_without_messages': ('public', '2.0', 'de', START, 0, (FREE, FREE[1], True)),
    'enterprise_gets_no_paid': ('enterprise', '1.0', None, START, 0, None),
    'enterprise_from_edge': ('enterprise', '1.4', None, START, 0, (LTS, LTS[1], True)),
    'enterprise_below_edge': ('enterprise', '1.5', None, START, 0, None),
    'enterprise_no_free': ('enterprise', '2.0', 'de', START, 0, None),
    'beta_free_shared_licence': ('beta', '2.1', None, START, DRAWS - 1, (FREE, FREE[1], True)),
    # The rollout: 5 % at its first second, linearly to 100 % once its 7 days have passed.
    'beta_before_start': ('beta', '1.0', None, at(seconds=-1), 0, None),
    'beta_first_second_in': ('beta', '1.0', None, START, 49999, (BETA, BETA[1], False)),
    'beta_first_second_out': ('beta', '1.0', None, START, 50000, None),
    'beta_halfway_in': ('beta', '1.5', 'de', at(3.5), 524999, (BETA, BETA[1], False)),
    'beta_halfway_out': ('beta', '1.5', None, at(3.5), 525000, None),
    'beta_last_second_in': ('beta', '1.0', None, END - 1, DRAWS - 2, (BETA, BETA[1], False)),
    'beta_last_second_out': ('beta', '1.0', None, END - 1, DRAWS - 1, None),
    'beta_after_everyone': ('beta', '1.0', None, END, DRAWS - 1, (BETA, BETA[1], False)),
    'beta_a_year_on': ('beta', '1.99', None, at(365), DRAWS - 1, (BETA, BETA[1], False)),
    'unknown_licence': ('pro', '1.0', None, START, 0, None),
}


def rollout_case(percent_first, percent_full='100', paused=None, key=''):
    """One public offer for 1.x rolled out from START over DAYS, unsigned unless KEY."""
    return [('rollout', offer(PAID, 'public', '2.0', private_key=key,
                              rollout_start='2027-03-01T09:00Z', rollout_days=str(DAYS),
                              rollout_first_percent=percent_first, rollout_percent=percent_full,
                              rollout_paused=paused, **{'from': '1.0'}))]


def faulty(key, validity):
    """Configs refused when read: (config text, the reason logged)."""
    base = shared(key, validity)
    paid = rules_offers()[0]
    rows = {
        'offer_without_licences': ([('a', offer(PAID, ' ', '2.0'))], 'licences is empty'),
        'offer_licence_not_a_label': ([('a', offer(PAID, 'pub/lic', '2.0'))],
                                      'licence pub/lic is not a host label'),
        'offer_licence_without_host': ([('a', offer(PAID, 'public pro', '2.0'))],
                                       'licence pro has no host among hosts'),
        'offer_without_below': ([('a', offer(PAID, 'public', None))], 'below missing'),
        'offer_range_empty': ([('a', offer(PAID, 'public', '2.0', **{'from': '2.0'}))],
                              'from 2.0 is not below 2.0'),
        'offer_version_malformed': ([('a', offer(PAID, 'public', '2'))],
                                    'from or below is not major.minor'),
        'offers_overlap': ([paid, ('b', offer(FREE, 'beta public', '3.0', **{'from': '1.9'}))],
                           'offers paid-2.0 and b overlap (licence public, versions 1.9 to '
                           'below 2.0)'),
        'offers_overlap_every_licence': ([paid, ('b', offer(FREE, '*', '1.1'))],
                                         'offers paid-2.0 and b overlap'),
        'offer_unknown_key': ([('a', offer(PAID, 'public', '2.0', rollout_pause='yes'))],
                              'rollout_pause is not an offer\'s key'),
        'offer_name_malformed': ([('a b', offer(PAID, 'public', '2.0'))], 'offer a b: not a name'),
        'offer_message_not_utf8': ([('a', offer(PAID, 'public', '2.0',
                                                **{'message.de': '\udcff',
                                                   'default_language': 'de'}))],
                                   'offer a: message.de is not UTF-8'),
        'rollout_start_not_a_date': (rollout_like(rollout_start='2027-02-30T09:00Z'),
                                     'rollout_start is not a UTC time'),
        'rollout_start_local_time': (rollout_like(rollout_start='2027-03-01T09:00'),
                                     'rollout_start is not a UTC time'),
        'rollout_without_start': (rollout_like(rollout_start=None), 'rollout_start missing'),
        'rollout_without_days': (rollout_like(rollout_days=None), 'rollout_days missing'),
        'rollout_zero_days': (rollout_like(rollout_days='0'), 'rollout_days is not a number'),
        'rollout_percent_above_100': (rollout_like(rollout_first_percent='101'),
                                      'is not a percentage'),
        'rollout_never_anyone': (rollout_like(rollout_first_percent='0', rollout_percent='0'),
                                 'rollout_percent is 0: the offer can never answer'),
        'rollout_first_above_full': (rollout_like(rollout_percent='4'),
                                     'rollout_first_percent is above rollout_percent'),
        'rollout_paused_typo': (rollout_like(rollout_paused='true'),
                                'rollout_paused is neither yes nor no'),
    }
    texts = {name: (config(base, offers), why) for name, (offers, why) in rows.items()}
    texts['latest_version_beside_offers'] = (
        config(dict(base, latest_version='1.2'), [paid]),
        'latest_version above the offers')
    texts['test_hooks_typo'] = (config(dict(base, test_hooks='yes'), [paid]),
                                'test_hooks is neither on nor off')
    return {name: (text.encode('utf-8', 'surrogateescape'), why)
            for name, (text, why) in texts.items()}


def rollout_like(**changes):
    keys = dict(rollout_start='2027-03-01T09:00Z', rollout_days=str(DAYS),
                rollout_first_percent='5')
    keys.update(changes)
    return [('a', offer(PAID, 'public', '2.0', private_key='', **keys))]
