// Hungarian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'HU',
  language: 'Hungarian',
  women: ['Mária', 'Erzsébet', 'Katalin', 'Éva', 'Ilona', 'Anna', 'Zsuzsanna', 'Margit', 'Judit', 'Ágnes', 'Andrea', 'Erika', 'Krisztina', 'Eszter', 'Réka', 'Nóra', 'Petra', 'Viktória', 'Anita', 'Zsófia'],
  men: ['László', 'István', 'József', 'János', 'Zoltán', 'Sándor', 'Gábor', 'Ferenc', 'Attila', 'Péter', 'Tamás', 'Zsolt', 'Tibor', 'András', 'Csaba', 'Imre', 'Lajos', 'Balázs', 'Gergely', 'Dávid'],
  surnames: ['Nagy', 'Kovács', 'Tóth', 'Szabó', 'Horváth', 'Varga', 'Kiss', 'Molnár', 'Németh', 'Farkas', 'Balogh', 'Papp', 'Takács', 'Juhász', 'Lakatos', 'Mészáros', 'Oláh', 'Simon', 'Rácz', 'Fekete'],
  towns: [
    { city: 'Budapest', region: 'Budapest', postalCodes: ['1011', '1052', '1137', '1192'] },
    { city: 'Debrecen', region: 'Hajdú-Bihar', postalCodes: ['4024', '4031', '4032'] },
    { city: 'Szeged', region: 'Csongrád-Csanád', postalCodes: ['6720', '6723', '6724'] },
    { city: 'Pécs', region: 'Baranya', postalCodes: ['7621', '7624', '7632'] },
    { city: 'Győr', region: 'Győr-Moson-Sopron', postalCodes: ['9021', '9024', '9026'] },
    { city: 'Miskolc', region: 'Borsod-Abaúj-Zemplén', postalCodes: ['3525', '3530', '3534'] },
  ],
  streets: {
    Hungarian: {
      patterns: ['{name} utca {n}.', '{name} út {n}.', '{name} tér {n}.'],
      names: ['Petőfi', 'Kossuth', 'Rákóczi', 'Arany János', 'Dózsa György', 'Széchenyi', 'Jókai', 'Ady Endre', 'Bartók Béla', 'Deák Ferenc'],
    },
  },
};
export default data;
