// Prints the given names, surnames and place names of every faker-js locale as JSON.
// Usage: node extract-faker.mjs PATH/TO/@faker-js/faker/package > faker.json
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const root = process.argv[2];
const { allLocales } = await import(pathToFileURL(path.join(root, 'dist/index.js')).href);
const strings = v => !v ? [] : Array.isArray(v)
    ? v.flatMap(x => typeof x === 'string' ? [x] : (x && x.value ? [x.value] : []))
    : Object.values(v).flatMap(strings);
const out = {};
for (const [code, def] of Object.entries(allLocales)) {
    const p = def.person || {};
    const l = def.location || {};
    const places = {};
    for (const k of ['city_name', 'country', 'state', 'continent', 'county'])
        if (Array.isArray(l[k])) places[k] = l[k].filter(x => typeof x === 'string');
    out[code] = { first: [...new Set(strings(p.first_name))], last: [...new Set(strings(p.last_name))], places };
}
process.stdout.write(JSON.stringify(out));
