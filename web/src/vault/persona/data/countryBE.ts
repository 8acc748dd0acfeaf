// Belgian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'BE',
  language: 'Dutch',
  women: ['Marie', 'Emma', 'Sophie', 'Julie', 'Laura', 'Sarah', 'Lotte', 'Elise', 'Louise', 'Charlotte', 'Nathalie', 'An', 'Els', 'Inge', 'Camille'],
  men: ['Jan', 'Peter', 'Luc', 'Marc', 'Tom', 'Pieter', 'Thomas', 'Lucas', 'Louis', 'Arthur', 'Noah', 'Wouter', 'Koen', 'Nicolas', 'Olivier'],
  surnames: ['Peeters', 'Janssens', 'Maes', 'Jacobs', 'Mertens', 'Willems', 'Claes', 'Goossens', 'Wouters', 'Dubois', 'Lambert', 'Dupont', 'Martin', 'Simon', 'Leclercq'],
  towns: [
    { city: 'Antwerpen', region: 'Antwerpen', postalCodes: ['2000', '2018', '2060'] },
    { city: 'Gent', region: 'Oost-Vlaanderen', postalCodes: ['9000', '9050'] },
    { city: 'Brugge', region: 'West-Vlaanderen', postalCodes: ['8000', '8200'] },
    { city: 'Leuven', region: 'Vlaams-Brabant', postalCodes: ['3000', '3010'] },
    { city: 'Hasselt', region: 'Limburg', postalCodes: ['3500'] },
    { city: 'Bruxelles', region: 'Bruxelles-Capitale', postalCodes: ['1000', '1050', '1180'], language: 'French' },
    { city: 'Liège', region: 'Liège', postalCodes: ['4000', '4020'], language: 'French' },
    { city: 'Namur', region: 'Namur', postalCodes: ['5000'], language: 'French' },
    { city: 'Eupen', region: 'Liège', postalCodes: ['4700'], language: 'German' },
  ],
  streets: {
    Dutch: {
      patterns: ['{name}straat {n}', '{name}laan {n}', '{name}plein {n}'],
      names: ['Kerk', 'Molen', 'Linden', 'School', 'Stations', 'Beuken', 'Kasteel', 'Veld', 'Bos', 'Rozen'],
    },
    French: {
      patterns: ['Rue {name} {n}', 'Avenue {name} {n}', 'Place {name} {n}'],
      names: ['de la Station', 'du Moulin', 'des Écoles', "de l'Église", 'du Marché', 'des Tilleuls', 'Royale', 'de la Gare'],
    },
    German: {
      patterns: ['{name}straße {n}', '{name}weg {n}'],
      names: ['Kirch', 'Linden', 'Berg', 'Schul', 'Mühlen'],
    },
  },
};
export default data;
