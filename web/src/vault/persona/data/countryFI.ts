// Finnish names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'FI',
  language: 'Finnish',
  women: ['Anna', 'Maria', 'Aino', 'Helena', 'Johanna', 'Tuula', 'Liisa', 'Sari', 'Emma', 'Sofia', 'Aada', 'Emilia', 'Laura', 'Hanna', 'Kaisa'],
  men: ['Juhani', 'Mikko', 'Matti', 'Timo', 'Jari', 'Antti', 'Kari', 'Pekka', 'Mika', 'Jukka', 'Eetu', 'Onni', 'Elias', 'Leevi', 'Ville'],
  surnames: ['Korhonen', 'Virtanen', 'Mäkinen', 'Nieminen', 'Mäkelä', 'Hämäläinen', 'Laine', 'Heikkinen', 'Koskinen', 'Järvinen', 'Lehtonen', 'Lehtinen', 'Saarinen', 'Salminen', 'Heinonen'],
  towns: [
    { city: 'Helsinki', region: 'Uusimaa', postalCodes: ['00100', '00180', '00530'] },
    { city: 'Espoo', region: 'Uusimaa', postalCodes: ['02100', '02600'] },
    { city: 'Tampere', region: 'Pirkanmaa', postalCodes: ['33100', '33200'] },
    { city: 'Turku', region: 'Varsinais-Suomi', postalCodes: ['20100', '20500'] },
    { city: 'Oulu', region: 'Pohjois-Pohjanmaa', postalCodes: ['90100'] },
    { city: 'Jyväskylä', region: 'Keski-Suomi', postalCodes: ['40100'] },
    { city: 'Vaasa', region: 'Pohjanmaa', postalCodes: ['65100'], language: 'Swedish' },
    { city: 'Mariehamn', region: 'Åland', postalCodes: ['22100'], language: 'Swedish' },
    { city: 'Porvoo', region: 'Uusimaa', postalCodes: ['06100'], language: 'Swedish' },
  ],
  streets: {
    Finnish: {
      patterns: ['{name}katu {n}', '{name}tie {n}', '{name}polku {n}'],
      names: ['Koulu', 'Kirkko', 'Rauta', 'Koivu', 'Kuusi', 'Mänty', 'Järvi', 'Mäki', 'Ranta', 'Puisto', 'Asema', 'Tehdas'],
    },
    Swedish: {
      patterns: ['{name}gatan {n}', '{name}vägen {n}'],
      names: ['Skol', 'Kyrko', 'Strand', 'Björk', 'Hamn', 'Torg', 'Kvarn', 'Skogs'],
    },
  },
};
export default data;
