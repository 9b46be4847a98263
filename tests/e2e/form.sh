# Sourced by the end-to-end scripts: the values they check, read from the maker's form file
# (launcher/Unit1.dfm, the one the launchers under test are made from) by cmake/form_edit.py in
# one call, so the rows pass with whatever host, product, licence, version, interval and stamp
# name it has:
#   form_query_host  the query's host, as the request's Host header and the hosts file name it
#   form_path        the query's path ("/" when CNU_Server has none)
#   form_version     MAJOR.MINOR
#   form_query_url   the query URL over http
#   form_request     "GET PATH?version=MAJOR.MINOR", the request line without the protocol
#   form_server, form_product, form_licence, form_stamp, form_probability, form_interval,
#   form_public_key, form_use_system_proxy, form_use_https
#                    the stored values (the component's defaults where the form stores none)
#   form_stale_days  a stamp this many days old is past the interval: the run queries
# KORVAN_E2E_CAPTION (exported): the offer box's caption, the product's name, for e2e-helper.
form_file=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/launcher/Unit1.dfm
form_values=$(python3 "$(dirname "$form_file")/../cmake/form_edit.py" shell "$form_file") ||
  { echo "cannot read the update check's values from $form_file" >&2; exit 2; }
eval "$form_values"
export KORVAN_E2E_CAPTION=$form_product
