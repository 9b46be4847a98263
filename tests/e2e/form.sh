# Sourced by the end-to-end scripts: the values they check, read from the maker's form file
# (launcher/Unit1.dfm, the one the launchers under test are made from) by cmake/form_edit.py, so
# the rows pass with whatever host, product, licence, version, interval and stamp name it has.
#   form_query_host  the query's host, as the request's Host header and the hosts file name it
#   form_path        the query's path ("/" when CNU_Server has none)
#   form_version     MAJOR.MINOR
#   form_query_url   the query URL over http
#   form_request     "GET PATH?version=MAJOR.MINOR", the request line without the protocol
#   form_server, form_product, form_licence, form_stamp, form_probability, form_interval
#                    the stored values (the component's defaults where the form stores none)
#   form_stale_days  a stamp this many days old is past the interval: the run queries
# KORVAN_E2E_CAPTION (exported): the offer box's caption, the product's name, for e2e-helper.
form_file=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/launcher/Unit1.dfm
form_value() { # property default
  python3 "$(dirname "$form_file")/../cmake/form_edit.py" get "$form_file" cnu "$1" 2>/dev/null || echo "$2"
}
form_server=$(form_value CNU_Server '')
form_product=$(form_value CNU_SoftwareName Software1)
form_licence=$(form_value CNU_LicenceName public)
form_stamp=$(form_value CNU_ID data.cnu)
form_probability=$(form_value CNU_Probability 1)
form_interval=$(form_value CNU_CheckMaxTimeIntervalInDays 0)
form_version=$(form_value CNU_MajorVersion 1).$(form_value CNU_MinorVersion 0)
form_query_host=${form_licence,,}.${form_product,,}.${form_server%%/*}
form_query_host=${form_query_host%:*}
form_path=/${form_server#*/}
[[ "$form_server" == */* ]] || form_path=/
form_query_url=http://${form_licence,,}.${form_product,,}.$form_server?version=$form_version
form_request="GET $form_path?version=$form_version"
form_stale_days=$(python3 -c 'import math, sys; print(math.floor(float(sys.argv[1])) + 2)' "$form_interval")
export KORVAN_E2E_CAPTION=$form_product
